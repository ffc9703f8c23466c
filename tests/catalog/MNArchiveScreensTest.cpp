// Draws the conversation workspace (with a variant switched) and the notes page
// (with a search hiding the selected note) in both appearances and saves each as
// a PNG: to $MNEMORA_UI_GALLERY_DIR when set (for looking at them), else to a
// temporary folder.
#include "catalog/MNLazyCardColumn.h"
#include "catalog/MNRealConversationWorkspace.h"
#include "catalog/MNRealMessageSheet.h"
#include "catalog/MnemoraNotesView.h"
#include "platform/MNDataPaths.h"
#include "support/MNArchiveFixture.h"
#include "ui/MNInnerButtonStyle.h"
#include "ui/MNTheme.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Appearance = MNTheme::Appearance;

namespace {

class MNArchiveScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QByteArray dir = qgetenv("MNEMORA_UI_GALLERY_DIR");
        m_folder = dir.isEmpty() ? m_temp.path() : QString::fromLocal8Bit(dir);
        QDir().mkpath(m_folder);
    }
    void TearDown() override
    {
        QFile::remove(MNDataPaths::archiveDatabasePath());
        QFile::remove(MNDataPaths::notesDatabasePath());
    }

    std::unique_ptr<QWidget> host(Appearance appearance, QWidget *content, QSize size)
    {
        auto window = std::make_unique<QWidget>();
        window->setStyle(&m_style);
        MNTheme::setWindowAppearance(window.get(), appearance);
        window->setPalette(MNTheme::palette(appearance));
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        window->resize(size);
        return window;
    }

    void save(QWidget *window, const QString &name)
    {
        const QImage image = window->grab().toImage();
        ASSERT_TRUE(image.save(m_folder + u'/' + name));
    }

    MNInnerButtonStyle m_style;
    QTemporaryDir m_temp;
    QString m_folder;
};

TEST_F(MNArchiveScreensTest, Workspace)
{
    {
        MNArchiveFixture f(MNDataPaths::archiveDatabasePath());
        f.addConversation(u"c"_s, u"Planning a garden"_s);
        f.addNode(u"c"_s, u"r"_s, std::nullopt, std::nullopt, MNArchiveFixture::bareRecord());
        f.addMessage(u"c"_s, u"u1"_s, u"r"_s, u"user"_s, u"Which vegetables grow well in partial shade?"_s);
        f.addMessage(u"c"_s, u"a1"_s, u"u1"_s, u"assistant"_s, u"Lettuce, spinach and kale do well with four hours of sun."_s);
        f.addMessage(u"c"_s, u"a2"_s, u"u1"_s, u"assistant"_s,
                     u"Leafy greens are the safest choice: lettuce, spinach, chard and kale all tolerate partial "
                     u"shade, and many herbs such as parsley, mint and chives are happy there too. Root crops "
                     u"like beets and radishes manage with a little less sun but grow more slowly."_s);
        f.addMessage(u"c"_s, u"u2"_s, u"a2"_s, u"user"_s, u"And tomatoes?"_s);
        f.addMessage(u"c"_s, u"b1"_s, u"u2"_s, u"assistant"_s, u"Tomatoes need at least six to eight hours of direct sun."_s);
    }
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        auto *workspace = new MNRealConversationWorkspace(MNRealEntry{u"c"_s, u"Planning a garden"_s}, false, std::nullopt);
        auto window = host(appearance, workspace, {760, 620});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto *column = workspace->findChild<MNLazyCardColumn *>();
        ASSERT_TRUE(column);
        auto *next = column->cardAt(1)->findChild<QToolButton *>(u"mn-variant-next"_s);
        ASSERT_TRUE(next);
        QTest::mouseClick(next, Qt::LeftButton);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        ASSERT_EQ(column->builtCount(), 4);
        save(window.get(), appearance == Appearance::dark ? u"workspace-dark.png"_s : u"workspace-light.png"_s);
    }
}

TEST_F(MNArchiveScreensTest, Notes)
{
    MNArchiveFixture::createNotes(MNDataPaths::notesDatabasePath(),
        {{u"n1"_s, u"Garden plans"_s, u"Vegetables for the shaded bed"_s, u"Lettuce, spinach and kale.\nParsley and mint by the fence."_s},
         {u"n2"_s, u"Tea preferences"_s, u""_s, u"Prefers green tea in the afternoon."_s},
         {u"n3"_s, u"Work schedule"_s,
          u"Team meetings and the weekly review, which moves to Thursday whenever Monday is a holiday"_s,
          u"Meets on Mondays at 10."_s}});
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        auto *notes = new MnemoraNotesView(false, 0);
        auto window = host(appearance, notes, {940, 560});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        notes->findChild<QLineEdit *>(u"mn-notes-search"_s)->setText(u"e"_s);
        QCoreApplication::processEvents();
        save(window.get(), appearance == Appearance::dark ? u"notes-dark.png"_s : u"notes-light.png"_s);
    }
}

} // namespace
