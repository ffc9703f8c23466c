/*
 * Checks content search, which returns the set of conversation ids whose visible node text
 * contains a query. The find helper expects success and returns an empty set on failure, so every
 * check is a comparison of sets. The cases cover the shared node-text candidates, the matching
 * rule (case, Unicode composition, no folding of diacritics), the query length limit, unusable
 * paths and an archive of more than 200,000 rows.
 */
#include "archive/MNRealContentSearch.h"

#include "core/MNSqliteConnection.h"
#include "support/MNArchiveFixture.h"

#include "MNArchiveReaderCases.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using SearchFailure = MNRealContentSearch::Failure;
using Ids = QSet<QString>;

class MNRealContentSearchTest : public ::testing::Test
{
protected:
    QString archive() const { return m_temp.path() + u"/data/managed_messages.sqlite"_s; }

    // A failed search is reported once by the EXPECT_TRUE and then shows up as an empty set in the
    // caller's comparison.
    Ids find(const QString &query)
    {
        const auto found = MNRealContentSearch::find(query, archive());
        EXPECT_TRUE(found) << query.toStdString();
        return found ? *found : Ids{};
    }

    QTemporaryDir m_temp;
};

TEST_F(MNRealContentSearchTest, TestsEveryCandidateText)
{
    Ids expected;
    {
        MNArchiveFixture fixture(archive());
        int index = 0;
        // Each shared case gets its own conversation, so the returned set tells exactly which
        // candidate texts matched "needle".
        for (const MNNodeTextCase &c : nodeTextCases()) {
            const QString id = u"case-%1"_s.arg(index++);
            fixture.addConversation(id, c.name);
            fixture.addNode(id, u"n"_s, std::nullopt, u"user"_s, c.rawJson);
            if (c.found)
                expected.insert(id);
        }
    }
    EXPECT_EQ(find(u"needle"_s), expected);
}

TEST_F(MNRealContentSearchTest, MatchingRule)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"zebra"_s, u"z"_s);
        fixture.addMessage(u"zebra"_s, u"1"_s, std::nullopt, u"user"_s, u"a zebra crossing"_s);
        fixture.addMessage(u"zebra"_s, u"2"_s, u"1"_s, u"assistant"_s, u"zebras again"_s);
        fixture.addConversation(u"turtle"_s, u"t"_s);
        fixture.addMessage(u"turtle"_s, u"1"_s, std::nullopt, u"user"_s, u"Żółw i café"_s);
        fixture.addConversation(u"decomposed"_s, u"d"_s);
        fixture.addMessage(u"decomposed"_s, u"1"_s, std::nullopt, u"user"_s, u"cafe\u0301 au lait"_s);
        fixture.addConversation(u"hidden"_s, u"h"_s);
        // This node has no role, so its text must not be found, as the "secret" case checks.
        fixture.addNode(u"hidden"_s, u"1"_s, std::nullopt, std::nullopt,
                        MNArchiveFixture::partsRecord({u"secret zebra"_s}));
        fixture.addConversation(u"broken"_s, u"b"_s);
        // The raw bytes contain "zebra" but are not JSON, so the row must not match. The next node
        // in the same conversation must still be searched.
        fixture.addNode(u"broken"_s, u"1"_s, std::nullopt, u"user"_s, "zebra, not json");
        fixture.addMessage(u"broken"_s, u"2"_s, std::nullopt, u"user"_s, u"after the broken row: quokka"_s);
    }
    struct Case
    {
        QString query;
        Ids found;
    };
    // "zolw" shows that diacritics are not stripped. "CAFÉ" and the decomposed query each match
    // both the composed and the decomposed café, so case and composition are normalised on both
    // sides. "cafe" matches neither, so comparison is on composed characters rather than code
    // units. A single space matches every conversation with visible text that contains a space.
    const Case cases[] = {
        {u"ZEBRA"_s, {u"zebra"_s}},
        {u"żółw"_s, {u"turtle"_s}},
        {u"zolw"_s, {}},
        {u"CAFÉ"_s, {u"turtle"_s, u"decomposed"_s}},
        {u"cafe\u0301"_s, {u"turtle"_s, u"decomposed"_s}},
        {u"cafe"_s, {}},
        {u"quokka"_s, {u"broken"_s}},
        {u" "_s, {u"zebra"_s, u"turtle"_s, u"decomposed"_s, u"broken"_s}},
        {u"secret"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(find(c.query), c.found);
    }
}

TEST_F(MNRealContentSearchTest, QueryLengthInCharacters)
{
    { MNArchiveFixture fixture(archive()); }
    const QString decomposed = u"e\u0301"_s;
    struct Case
    {
        QString query;
        bool valid;
    };
    // The limit is 100 characters as a reader sees them. 100 decomposed "é" pass although they are
    // 200 code points, and 100 emoji with a skin-tone modifier pass although they are 200 code
    // points and 400 UTF-16 units. A null query is invalid.
    const Case cases[] = {
        {QString(), false},
        {QString(100, u'x'), true},
        {QString(101, u'x'), false},
        {decomposed.repeated(100), true},
        {decomposed.repeated(101), false},
        {u"👍🏽"_s.repeated(100), true},
    };
    for (const Case &c : cases) {
        const auto found = MNRealContentSearch::find(c.query, archive());
        EXPECT_EQ(bool(found), c.valid) << c.query.size();
        if (!c.valid)
            EXPECT_EQ(found.failure(), SearchFailure::invalidQuery);
    }
}

TEST_F(MNRealContentSearchTest, UnusablePaths)
{
    for (MNArchivePathCase kind : archivePathCases()) {
        // The shared helper arranges each kind of broken path and returns a description for the
        // trace. Only a file that is not a database is reported as invalidDatabase; every other
        // kind is unavailable.
        SCOPED_TRACE(arrangeArchivePath(kind, archive(), m_temp.path() + u"/real.sqlite"_s));
        const auto found = MNRealContentSearch::find(u"zebra"_s, archive());
        ASSERT_FALSE(found);
        EXPECT_EQ(found.failure(),
                  kind == MNArchivePathCase::notADatabase ? SearchFailure::invalidDatabase : SearchFailure::unavailable);
    }
}

// A large archive is searched in full: no row cap.
TEST_F(MNRealContentSearchTest, SearchesPastTwoHundredThousandRows)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"big"_s, u"big"_s);
        fixture.addConversation(u"last"_s, u"last"_s);
        // The recursive query inserts 200,001 nodes, all with the text "x", into one conversation
        // before the only node holding "rare" is added.
        fixture.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 200000)"
                     " INSERT INTO nodes(conversation_id, id, role, source_index, raw_json)"
                     " SELECT 'big', 'n' || i, 'user', i, '{\"message\":{\"content\":{\"parts\":[\"x\"]}}}'"
                     " FROM n");
        fixture.addMessage(u"last"_s, u"n"_s, std::nullopt, u"assistant"_s, u"the rare word"_s);
    }
    EXPECT_EQ(find(u"rare"_s), Ids{u"last"_s});
    // "X" finds the large conversation only through case-insensitive matching, and "last" has no
    // "x" in its text.
    EXPECT_EQ(find(u"X"_s), (Ids{u"big"_s}));
}

} // namespace
