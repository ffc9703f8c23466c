/*
 * These tests cover MnemoraLanguage. Only the exact lowercase raw values "pl" and "en" are
 * accepted, so other letter case, extra spaces and empty text are refused. allCases lists Polish
 * then English with ids equal to raw values, the default is Polish, and hashing follows the raw
 * value so sets keep one of each.
 */
#include "core/MnemoraLanguage.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct RawCase
{
    QString raw;
    std::optional<MnemoraLanguage> expected;
};

class MnemoraLanguageRawValue : public ::testing::TestWithParam<RawCase>
{
};

TEST_P(MnemoraLanguageRawValue, AcceptsExactlyTheTwoRawValues)
{
    const RawCase &c = GetParam();
    EXPECT_EQ(MnemoraLanguage::fromRawValue(c.raw), c.expected) << c.raw.toStdString();
}

// Each row is a raw text and the language it should give, or std::nullopt when the text must be
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, MnemoraLanguageRawValue,
    ::testing::Values(RawCase{u"pl"_s, MnemoraLanguage::pl}, RawCase{u"en"_s, MnemoraLanguage::en},
                      RawCase{u"PL"_s, std::nullopt}, RawCase{u"EN"_s, std::nullopt},
                      RawCase{u"En"_s, std::nullopt}, RawCase{u"de"_s, std::nullopt},
                      RawCase{u" pl"_s, std::nullopt}, RawCase{QString(), std::nullopt}));

TEST(MnemoraLanguage, AllCasesArePolishThenEnglishWithRawValuesAsIds)
{
    const QList<MnemoraLanguage> all = MnemoraLanguage::allCases();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0], MnemoraLanguage::pl);
    EXPECT_EQ(all[1], MnemoraLanguage::en);
    EXPECT_EQ(all[0].rawValue(), u"pl"_s);
    EXPECT_EQ(all[1].id(), u"en"_s);
}

TEST(MnemoraLanguage, StartsPolishAndOnlyPolishIsPL)
{
    EXPECT_EQ(MnemoraLanguage(), MnemoraLanguage::pl);
    EXPECT_TRUE(MnemoraLanguage(MnemoraLanguage::pl).isPL());
    EXPECT_FALSE(MnemoraLanguage(MnemoraLanguage::en).isPL());
}

TEST(MnemoraLanguage, HashesByRawValueSoSetsKeepOneOfEach)
{
    // The hash equals the hash of the raw string with the same seed, so equal languages collapse
    // in a QSet.
    EXPECT_EQ(qHash(MnemoraLanguage(MnemoraLanguage::en), 7), qHash(u"en"_s, 7));
    const QSet<MnemoraLanguage> set{MnemoraLanguage::pl, MnemoraLanguage::en, MnemoraLanguage::pl};
    EXPECT_EQ(set.size(), 2);
}

} // namespace
