/*
 * Tests MnemoraText lookup. A parameterized table checks that value() returns the stored text for
 * a key and language, or the key itself when no entry matches; case, trailing spaces and empty
 * keys get no special handling. Other tests check that a Polish text survives UTF-8 encoding and
 * uses a one-character ellipsis. A last test checks that keys() lists sixteen keys in table order,
 * each with distinct Polish and English texts.
 */
#include "ui/MnemoraText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One table row: the key to look up, the language, and the exact string value() must return.
struct TextCase
{
    QString key;
    MnemoraLanguage language;
    QString expected;
};

class MnemoraTextLookup : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(MnemoraTextLookup, ReturnsTheEntryOrTheKeyItself)
{
    const TextCase &c = GetParam();
    // Streaming the key names the failing row, since the test name only carries the row's index.
    EXPECT_EQ(MnemoraText::value(c.key, c.language), c.expected) << c.key.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, MnemoraTextLookup,
    ::testing::Values(
        TextCase{u"demo"_s, MnemoraLanguage::pl, u"Podsumowanie danych testowych"_s},
        TextCase{u"demo"_s, MnemoraLanguage::en, u"Test data summary"_s},
        TextCase{u"messages"_s, MnemoraLanguage::pl, u"Wiadomości"_s},
        TextCase{u"choose"_s, MnemoraLanguage::en, u"Preview conversation database copy\u2026"_s},
        TextCase{u"importSynthetic"_s, MnemoraLanguage::pl, u"Przetestuj wczytanie danych\u2026"_s},
        TextCase{u"inspectHint"_s, MnemoraLanguage::en,
                 u"We will check the file without saving conversations or connecting an archive."_s},
        // Missing keys: no fallback to the other language, no error.
        TextCase{u"source_conversations"_s, MnemoraLanguage::en, u"source_conversations"_s},
        TextCase{u"Demo"_s, MnemoraLanguage::pl, u"Demo"_s},
        TextCase{u"demo "_s, MnemoraLanguage::en, u"demo "_s},
        TextCase{QString(), MnemoraLanguage::pl, QString()}));

TEST(MnemoraText, PolishTextsAreUtf8WithOneCharacterEllipsis)
{
    const QString messages = MnemoraText::value(u"messages"_s, MnemoraLanguage::pl);
    // "Wiadomości" has 10 characters, and ś takes two UTF-8 bytes, which gives 11 bytes.
    EXPECT_EQ(messages.size(), 10);
    EXPECT_EQ(messages.toUtf8().size(), 11);
    const QString inspect = MnemoraText::value(u"inspectExport"_s, MnemoraLanguage::pl);
    // Checks that the text ends in U+2026 rather than three dots.
    EXPECT_TRUE(inspect.endsWith(QChar(0x2026)));
    EXPECT_FALSE(inspect.contains(u"..."_s));
}

TEST(MnemoraText, HoldsSixteenUniqueKeysInTableOrderEachWithTwoDistinctTexts)
{
    const QStringList expected{u"demo"_s,           u"source"_s,         u"conversations"_s,
                               u"messages"_s,       u"duplicates"_s,     u"rejected"_s,
                               u"preview"_s,        u"importSynthetic"_s, u"selectedImport"_s,
                               u"choose"_s,         u"inspectExport"_s,  u"inspectionTitle"_s,
                               u"inspectNodes"_s,   u"inspectBranches"_s, u"inspectNontext"_s,
                               u"inspectHint"_s};
    // Compares as an ordered list, so reordering the table fails here.
    EXPECT_EQ(MnemoraText::keys(), expected);
    for (const QString &key : expected) {
        const QString pl = MnemoraText::value(key, MnemoraLanguage::pl);
        const QString en = MnemoraText::value(key, MnemoraLanguage::en);
        // Missing keys echo back, so a text unlike its key proves a real entry exists.
        EXPECT_NE(pl, key);
        EXPECT_NE(en, key);
        EXPECT_NE(pl, en) << key.toStdString();
    }
}

} // namespace
