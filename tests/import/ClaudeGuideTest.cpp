/*
 * Drives ExportInspection through its guide for Claude exports that arrive as a JSON manifest
 * listing ZIP parts. Each test writes a manifest into a temporary folder and "downloads" some
 * parts by writing small ZIPs beside it. The fixture's fakes script the file panels, alerts and
 * link opener. The flow checked is: choose the manifest alone, find the missing parts, open the
 * guide, open one download link per click, then recheck the folder or select parts by hand. Only
 * after the sheet is dismissed does the consent alert appear and the importer run on the manifest
 * or the chosen ZIPs.
 */
#include "import/ExportInspection.h"

#include "import/MNImportTestSupport.h"
#include "import/MnemoraClaudeGuideSheet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString partName(int index)
{
    // Pads the index to three decimal digits, so index 7 gives "conversations-007.zip", the form
    // both the manifest and the part-selection test rely on.
    return u"conversations-%1.zip"_s.arg(index, 3, 10, QChar(u'0'));
}

QUrl partLink(int index)
{
    // The index fills the last path segment as 32 zero-padded hex digits, so every part gets a
    // distinct link that tests can compare with the links the model asked to open.
    return QUrl(u"https://claude.ai/export/12345678-abcd-ef01-2345-6789abcdef01/download/%1"_s.arg(
        index, 32, 16, QChar(u'0')));
}

// A manifest of `parts` conversation parts in its own folder; parts are
// "downloaded" by writing them beside it.
class ClaudeGuide : public ::testing::Test
{
protected:
    QString writeManifest(int parts)
    {
        QJsonArray files;
        // Every entry is in the conversations category and takes its name and link from partName
        // and partLink for the same index.
        for (int i = 0; i < parts; ++i) {
            files.append(QJsonObject{{u"category"_s, u"conversations"_s}, {u"filename"_s, partName(i)},
                                     {u"export_url"_s, partLink(i).toString()}});
        }
        // The file is opened with Truncate, so a second call in one test overwrites the earlier
        // manifest at the same path.
        const QString path = folder.filePath(u"manifest-2026.json"_s);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // version is written as a string here; DamagedManifestSetsItsTextAndStartsNothing shows
        // that a numeric version with no data files is refused.
        file.write(QJsonDocument(QJsonObject{{u"version"_s, u"1.0"_s}, {u"data_files"_s, files}}).toJson());
        return path;
    }

    static QString writeZip(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // Writes 22 bytes: the ZIP end-of-central-directory signature followed by 18 zero bytes,
        // which form an empty archive, enough for a part to count as present.
        file.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        return path;
    }
    // Writes the part under its manifest name in the manifest's own folder, which is where the
    // model looks for parts.
    void download(int index) { writeZip(folder.filePath(partName(index))); }

    // Chooses the manifest alone on the import road.
    void chooseManifest(const QString &manifest)
    {
        // A panel answer with a single path is the case that makes the model read the file as a
        // manifest.
        panels.answers << QStringList{manifest};
        model.chooseAndImport();
    }

    // What the window does when the sheet has closed.
    void dismiss()
    {
        // The pending flag is cleared before the dismiss call, in the order the window uses; a
        // consent alert held back by the guide appears from the dismiss call.
        model.setClaudeGuidePending(false);
        model.claudeGuideDidDismiss();
    }

    QTemporaryDir folder;
    MNFakeImporter importer;
    MNScriptedPanels panels;
    MNScriptedAlerts alerts;
    MNScriptedLinks links;
    // Declared after the fakes, so it is constructed after them and destroyed before them.
    ExportInspection model;
};

} // namespace

TEST_F(ClaudeGuide, CompleteManifestImportsItsOwnPath)
{
    // Both parts already lie beside the manifest, so no guide opens and consent is asked at once.
    const QString manifest = writeManifest(2);
    download(0);
    download(1);
    alerts.answers << consent();
    chooseManifest(manifest);
    EXPECT_FALSE(model.claudeGuidePending());
    ASSERT_EQ(alerts.shown.size(), 1);
    // The title counts one file, the manifest itself, and it is Polish because the language is
    // never switched in this test.
    EXPECT_EQ(alerts.shown[0].title, u"Importować 1 plików do Mnemora?"_s);
    ASSERT_TRUE(waitForImport(model));
    // mid(3) skips the two interpreter flags and the script path; the manifest is passed as the
    // only input.
    EXPECT_EQ(importer.lastArguments().mid(3),
              (QStringList{u"--import-managed"_s, manifest, u"--i-consent-to-managed-import"_s}));
}

TEST_F(ClaudeGuide, AManifestAmongOtherFilesIsNotChecked)
{
    // With a second file chosen, the manifest is passed through unchecked even though neither of
    // its parts exists.
    const QString manifest = writeManifest(2);
    const QString other = writeZip(folder.filePath(u"other.zip"_s));
    panels.answers << QStringList{manifest, other};
    alerts.answers << consent();
    model.chooseAndImport();
    EXPECT_FALSE(model.claudeGuidePending());
    ASSERT_TRUE(waitForImport(model));
    EXPECT_EQ(importer.lastArguments().mid(4, 2), (QStringList{manifest, other}));
}

TEST_F(ClaudeGuide, DamagedManifestSetsItsTextAndStartsNothing)
{
    QFile file(folder.filePath(u"manifest.json"_s));
    file.open(QIODevice::WriteOnly);
    // version is a number and data_files is empty, so the manifest is refused before any part is
    // looked for.
    file.write(R"({"version":1.0,"data_files":[]})");
    file.close();
    model.setIsPolish(false);
    chooseManifest(file.fileName());
    EXPECT_EQ(model.importError(), u"The Claude manifest is incomplete or damaged. Download it again."_s);
    EXPECT_FALSE(model.claudeGuidePending());
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(ClaudeGuide, MissingPartsOpenTheGuideAndEachClickOpensOneLink)
{
    // Parts 1 and 3 of five are missing, so two links remain to open.
    const QString manifest = writeManifest(5);
    for (const int present : {0, 2, 4})
        download(present);
    model.setIsPolish(false);
    // An earlier error is cleared when the guide opens.
    model.setImportError(u"earlier"_s);
    chooseManifest(manifest);
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(model.claudeGuidePending());
    EXPECT_EQ(model.claudeGuideMessage(),
              u"Claude prepared 5 parts. Click Download conversations to open them in your browser."_s);
    EXPECT_EQ(model.claudePartsRemainingToOpen(), 2);
    EXPECT_FALSE(model.importError().has_value());

    // Each call opens the next missing part in manifest order and lowers the remaining count by
    // one.
    model.openNextClaudeDownload();
    EXPECT_EQ(model.claudePartsRemainingToOpen(), 1);
    EXPECT_EQ(model.claudeGuideMessage(),
              u"Opened a Claude part in your browser. After downloading, click Check and import."_s);
    model.openNextClaudeDownload();
    EXPECT_EQ(links.asked, (QList<QUrl>{partLink(1), partLink(3)}));
    EXPECT_EQ(model.claudePartsRemainingToOpen(), 0);
    // With no link left, the call asks nothing and only changes the message.
    model.openNextClaudeDownload();
    EXPECT_EQ(links.asked.size(), 2);
    EXPECT_EQ(model.claudeGuideMessage(),
              u"All links were opened. After downloading, click Check and import."_s);

    // Resume rechecks the folder, and while parts are still missing the guide stays open with an
    // error.
    model.resumeClaudeImport();
    EXPECT_EQ(model.importError(),
              u"Some parts are missing next to the manifest. Select downloaded ZIPs or request a new Claude export."_s);
    EXPECT_TRUE(model.claudeGuidePending());

    download(1);
    download(3);
    // Now every part is present: the guide closes and the consent alert waits for the sheet to be
    // dismissed.
    model.resumeClaudeImport();
    EXPECT_FALSE(model.claudeGuidePending());
    // The stale failure is gone before the consent can be cancelled.
    EXPECT_FALSE(model.importError().has_value());
    EXPECT_TRUE(alerts.shown.isEmpty());

    // The second dismiss shows no second alert and starts no second run.
    alerts.answers << consent();
    dismiss();
    dismiss();
    EXPECT_EQ(alerts.shown.size(), 1);
    ASSERT_TRUE(waitForImport(model));
    EXPECT_EQ(importer.runs(), 1);
    // Index 4 is the first input after the flags, the script and --import-managed.
    EXPECT_EQ(importer.lastArguments().mid(4, 1), QStringList{manifest});
    // After the run the remaining count and the guide message are reset.
    EXPECT_EQ(model.claudePartsRemainingToOpen(), 0);
    EXPECT_FALSE(model.claudeGuideMessage().has_value());
}

TEST_F(ClaudeGuide, PartsDownloadedByOtherMeansDisableTheDownload)
{
    const QString manifest = writeManifest(2);
    chooseManifest(manifest);
    ASSERT_EQ(model.claudePartsRemainingToOpen(), 2);
    // Parts written after the guide opened are seen on the next click, which then opens no link.
    download(0);
    download(1);
    model.setIsPolish(false);
    model.openNextClaudeDownload();
    EXPECT_TRUE(links.asked.isEmpty());
    EXPECT_EQ(model.claudePartsRemainingToOpen(), 0);
    EXPECT_EQ(model.claudeGuideMessage(), u"The parts are downloaded. Click Check and import."_s);
}

TEST_F(ClaudeGuide, AFailedOpenKeepsTheLinkForTheRetry)
{
    model.setIsPolish(false);
    chooseManifest(writeManifest(2));
    // The first open fails and the second succeeds.
    links.results = {false, true};
    model.openNextClaudeDownload();
    EXPECT_EQ(model.importError(), u"Could not open the browser. Please try again."_s);
    // A failed open counts nothing and keeps the opening message, so the retry asks for the same
    // first link.
    EXPECT_EQ(model.claudePartsRemainingToOpen(), 2);
    EXPECT_EQ(model.claudeGuideMessage(),
              u"Claude prepared 2 parts. Click Download conversations to open them in your browser."_s);
    model.openNextClaudeDownload();
    EXPECT_EQ(links.asked, (QList<QUrl>{partLink(0), partLink(0)}));
    EXPECT_EQ(model.claudePartsRemainingToOpen(), 1);
    EXPECT_FALSE(model.importError().has_value());
}

TEST_F(ClaudeGuide, ChoosingTheDownloadedParts)
{
    // A separate folder, so the chosen parts need not lie beside the manifest.
    QTemporaryDir downloads;
    // A copy suffix such as " (2)" still names part 000.
    const QString renamed = writeZip(downloads.filePath(u"conversations-000 (2).zip"_s));
    const QString plain0 = writeZip(downloads.filePath(u"conversations-000.zip"_s));
    const QString plain1 = writeZip(downloads.filePath(u"conversations-001.zip"_s));
    const QString unrelated = writeZip(downloads.filePath(u"conversations-007.zip"_s));
    const QString zeroSuffix = writeZip(downloads.filePath(u"conversations-001 (0).zip"_s));
    chooseManifest(writeManifest(2));
    model.setIsPolish(false);

    // The refused choices: one part only, an extra part number outside the manifest, part 000
    // named twice, and a " (0)" suffix that is not taken as a copy of part 001.
    const QList<QStringList> refused{
        {plain1},
        {renamed, plain1, unrelated},
        {renamed, plain0, plain1},  // one part chosen twice
        {renamed, zeroSuffix},
    };
    for (const QStringList &choice : refused) {
        panels.answers << choice;
        model.selectClaudeDownloadedParts();
        EXPECT_EQ(model.importError(), u"Select all 2 parts from this export."_s);
        EXPECT_TRUE(model.claudeGuidePending());
    }
    // An empty answer is a cancelled panel: no error text is checked and the guide stays open.
    panels.answers << QStringList();  // cancelled: nothing changes
    model.selectClaudeDownloadedParts();
    EXPECT_TRUE(model.claudeGuidePending());

    // Accepted in either order, and the importer receives the ZIPs in the order they were chosen.
    panels.answers << QStringList{plain1, renamed};
    model.selectClaudeDownloadedParts();
    EXPECT_FALSE(model.claudeGuidePending());
    EXPECT_FALSE(model.importError().has_value());
    EXPECT_EQ(panels.shown.last().title, u"Select downloaded Claude conversations"_s);

    alerts.answers << consent();
    dismiss();
    ASSERT_EQ(alerts.shown.size(), 1);
    // The English title counts the two ZIPs, not the manifest.
    EXPECT_EQ(alerts.shown[0].title, u"Import 2 files into Mnemora?"_s);
    ASSERT_TRUE(waitForImport(model));
    EXPECT_EQ(importer.lastArguments().mid(4, 2), (QStringList{plain1, renamed}));
}

TEST_F(ClaudeGuide, PlainEndAndCancelledConsentImportNothing)
{
    const QString manifest = writeManifest(2);
    chooseManifest(manifest);
    // No part was written, so resume fails with an error.
    model.resumeClaudeImport();
    ASSERT_TRUE(model.importError().has_value());
    dismiss();  // Close or Escape after an error
    // Dismissing after an error ends the guide: the error is cleared, no links remain, and a later
    // click opens nothing.
    EXPECT_FALSE(model.importError().has_value());
    EXPECT_EQ(model.claudePartsRemainingToOpen(), 0);
    model.openNextClaudeDownload();  // the guide is over
    EXPECT_TRUE(links.asked.isEmpty());

    // A second pass with the same manifest, this time with both parts present, so resume passes.
    chooseManifest(manifest);
    download(0);
    download(1);
    model.resumeClaudeImport();
    // Answer 1 is the Cancel button and the box is unticked: no run starts and no error is set.
    alerts.answers << QList<MNAlertAnswer>{{1, false}};
    dismiss();
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_FALSE(model.claudeGuidePending());
    EXPECT_FALSE(model.importError().has_value());
    EXPECT_EQ(importer.runs(), 0);
}

TEST_F(ClaudeGuide, SheetDrawsTheGuideAndForwardsItsButtons)
{
    chooseManifest(writeManifest(2));
    model.setIsPolish(false);
    // Built while the guide is pending, so the sheet shows it from the start.
    MnemoraClaudeGuideSheet sheet(model, MnemoraLanguage::en);
    sheet.setFixedWidth(632);
    sheet.show();
    auto *downloadButton = sheet.findChild<QPushButton *>(u"mn-claude-guide-download"_s);
    auto *error = sheet.findChild<QLabel *>(u"mn-claude-guide-error"_s);
    EXPECT_EQ(downloadButton->text(), u"1. Download"_s);
    EXPECT_FALSE(error->isVisibleTo(&sheet));

    // Only the first open fails.
    links.results = {false};
    downloadButton->click();
    EXPECT_TRUE(error->isVisibleTo(&sheet));
    EXPECT_EQ(error->text(), u"Could not open the browser. Please try again."_s);
    // Two successful clicks open both links, after which the download button is disabled.
    downloadButton->click();
    downloadButton->click();
    EXPECT_FALSE(downloadButton->isEnabled());
    // Check and import with the parts still missing shows the error in the sheet's label.
    sheet.findChild<QPushButton *>(u"mn-claude-guide-check"_s)->click();
    EXPECT_TRUE(error->isVisibleTo(&sheet));
    // Saves a screenshot only when the environment variable names a folder.
    if (const QString shots = qEnvironmentVariable("MNEMORA_SCREENSHOTS"); !shots.isEmpty())
        sheet.grab().save(shots + u"/claude-guide.png"_s);

    // Escape is the Close button's shortcut (and the sheet's own reject key).
    auto *close = sheet.findChild<QPushButton *>(u"mn-claude-guide-close"_s);
    EXPECT_EQ(close->shortcut(), QKeySequence(Qt::Key_Escape));
    // Clicking Close ends the guide in the model.
    close->click();
    EXPECT_FALSE(model.claudeGuidePending());
}

// The real importer takes the parts once they are beside the manifest.
TEST_F(ClaudeGuide, DownloadedPartsReachTheArchive)
{
    // The real importer runs here, not the fake answer used by the other tests.
    MNTestEnvironment::resetResources();
    const QString manifest = writeManifest(2);
    chooseManifest(manifest);
    ASSERT_TRUE(model.claudeGuidePending());

    QProcess python;
    // Python writes each part as a ZIP holding conversations.json with one two-message
    // conversation, titled "Guide chat" plus its index.
    python.start(MNTestEnvironment::python3(),
                 {u"-c"_s, uR"(
import json, sys, zipfile
for index, name in enumerate(sys.argv[1:]):
    uuid = "guide-%d" % index
    conversation = {"uuid": uuid, "name": "Guide chat %d" % index, "created_at": "2026-03-01T10:00:00Z",
        "updated_at": "2026-03-01T10:00:05Z", "chat_messages": [
        {"uuid": uuid + "-m1", "sender": "human", "text": "hello", "created_at": "2026-03-01T10:00:00Z",
         "content": [{"type": "text", "text": "hello"}]},
        {"uuid": uuid + "-m2", "sender": "assistant", "text": "hi", "created_at": "2026-03-01T10:00:05Z",
         "content": [{"type": "text", "text": "hi"}], "parent_message_uuid": uuid + "-m1"}]}
    with zipfile.ZipFile(name, "w") as archive:
        archive.writestr("conversations.json", json.dumps([conversation]))
)"_s,
                  folder.filePath(partName(0)), folder.filePath(partName(1))});
    // Waits up to 30 seconds for Python; a non-zero exit means the parts were not written.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0);

    model.resumeClaudeImport();
    ASSERT_FALSE(model.claudeGuidePending());
    alerts.answers << consent();
    dismiss();
    // The dismiss call, with consent queued, starts the import.
    ASSERT_TRUE(model.importRunning());
    ASSERT_TRUE(waitForImport(model));
    ASSERT_FALSE(model.importError().has_value()) << model.importError()->toStdString();
    // Two Claude conversations are counted, one from each part.
    EXPECT_EQ(model.providerSummary().value(u"claude"_s), 2);

    const QStringList titles = catalogueTitles();
    EXPECT_TRUE(titles.contains(u"Guide chat 0"_s)) << titles.join(u", "_s).toStdString();
    EXPECT_TRUE(titles.contains(u"Guide chat 1"_s));
}
