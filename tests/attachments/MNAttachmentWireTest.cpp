/*
 * Tests three all-or-nothing JSON decoders: asset lists, library pages and trash status. Bodies
 * are built as raw text from key and value-text pairs, so numbers such as 1.0 or 2^63 reach the
 * decoder exactly as written. The helpers with and without derive each variant from a valid base.
 * Every table row states whether decode returns a value. The last check of each test reads back
 * the decoded fields.
 */
#include "attachments/MNAssetList.h"
#include "attachments/MNLibraryResponse.h"
#include "attachments/MNTrashStatus.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A JSON object as (key, raw value text) pairs, so that number texts such as 1.0
// or 2^63 reach the decoder exactly as written.
using Members = QList<std::pair<QByteArray, QByteArray>>;

// Joins the pairs in order with no spaces. Keys are quoted, and values are inserted verbatim. For
// example, {{"id", "\"a1\""}} gives {"id":"a1"}.
QByteArray text(const Members &members)
{
    QByteArray out = "{";
    for (const auto &[key, value] : members) {
        // The text starts as "{", so a size above 1 means a member is already written and needs a
        // comma before the next one.
        if (out.size() > 1)
            out += ',';
        out += '"' + key + "\":" + value;
    }
    return out + '}';
}

// Takes a copy, so the shared base constants stay unchanged. Replaces the first member with the
// key in its place, or appends a new member at the end.
Members with(Members members, const QByteArray &key, const QByteArray &value)
{
    for (auto &member : members) {
        if (member.first == key) {
            member.second = value;
            return members;
        }
    }
    members.append({key, value});
    return members;
}

// Removes every member with the key, and returns the list unchanged when there is none.
Members without(Members members, const QByteArray &key)
{
    members.removeIf([&](const auto &member) { return member.first == key; });
    return members;
}

// A complete, valid element. Each case changes one member of it.
const Members assetMembers = {{"id", "\"a1\""}, {"format", "\"PNG\""}, {"size_bytes", "1024"},
                       {"previewable", "true"}, {"name", "\"photo.png\""}};

// The member order is fixed, and the replace() cases below rely on it. For example,
// "\"link_count\":2," has a trailing comma only because attachments comes after link_count.
QByteArray assetList(const QList<Members> &elements)
{
    QByteArray array = "[";
    // The same first-element test as in text(): a size of 1 means only "[" is written so far.
    for (const Members &element : elements)
        array += (array.size() > 1 ? "," : "") + text(element);
    return text({{"source", "\"isolated-media-index\""}, {"conversation_id", "\"c1\""},
                 {"link_count", "2"}, {"attachments", array + ']'}});
}

// A complete library element, with a reason and a manual link.
const Members libraryAsset = {{"id", "\"a1\""}, {"name", "\"scan.pdf\""}, {"format", "\"PDF\""},
                              {"size_bytes", "5000"}, {"previewable", "false"}, {"manual", "true"},
                              {"reason", "\"too_large\""}, {"conversation_count", "1"},
                              {"manual_conversation_id", "\"c9\""}};
// The top level of a valid page without attachments, which libraryPage adds.
const Members library = {{"source", "\"isolated-media-index\""}, {"section", "\"linked\""},
                         {"offset", "48"}, {"limit", "48"}, {"total", "90"},
                         {"counts", R"({"linked":90,"unassigned":3,"skipped":0,"trash":1})"}};

QByteArray libraryPage(const Members &top, const QList<Members> &elements)
{
    QByteArray array = "[";
    for (const Members &element : elements)
        array += (array.size() > 1 ? "," : "") + text(element);
    // with() appends the attachments member last, because library has none.
    return text(with(top, "attachments", array + ']'));
}

} // namespace

TEST(MNAttachmentWire, AssetListsAreDecodedWholeOrNotAtAll)
{
    struct Case
    {
        const char *why;
        QByteArray body;
        bool accepted;
    };
    const Members second = with(assetMembers, "id", "\"a2\"");
    // The cases show the rules. size_bytes must be a JSON number with an integral value in qint64
    // range: 1.0 passes as 1, while 1.5, "1", true and null fail. 9223372036854775808 is 2^63, one
    // past the qint64 maximum, so it fails. name may be absent or null but not a number. Every
    // other element key is required. One bad element rejects the whole list.
    const Case cases[] = {
        {"complete", assetList({assetMembers, second}), true},
        {"no attachments", assetList({}), true},
        {"name absent", assetList({without(assetMembers, "name")}), true},
        {"name null", assetList({with(assetMembers, "name", "null")}), true},
        {"unknown keys", assetList({with(assetMembers, "thumbnail", "{\"w\":1.5}")}).replace("\"link_count\"", "\"extra\":[1],\"link_count\""), true},
        {"size 1.0 is the integer 1", assetList({with(assetMembers, "size_bytes", "1.0")}), true},
        {"size 1.5", assetList({with(assetMembers, "size_bytes", "1.5")}), false},
        {"size as text", assetList({with(assetMembers, "size_bytes", "\"1\"")}), false},
        {"size 2^63", assetList({with(assetMembers, "size_bytes", "9223372036854775808")}), false},
        {"size a Boolean", assetList({with(assetMembers, "size_bytes", "true")}), false},
        {"size null", assetList({with(assetMembers, "size_bytes", "null")}), false},
        {"previewable a number", assetList({with(assetMembers, "previewable", "1")}), false},
        {"name a number", assetList({with(assetMembers, "name", "7")}), false},
        {"element without id", assetList({without(assetMembers, "id")}), false},
        {"element without format", assetList({without(assetMembers, "format")}), false},
        {"element without size", assetList({without(assetMembers, "size_bytes")}), false},
        {"element without previewable", assetList({without(assetMembers, "previewable")}), false},
        {"one bad element among good ones", assetList({assetMembers, without(second, "id"), second}), false},
        {"an element that is no object", QByteArray(assetList({assetMembers})).replace("}]", "},3]"), false},
        {"without source", QByteArray(assetList({})).replace("\"source\":\"isolated-media-index\",", ""), false},
        {"without conversation_id", QByteArray(assetList({})).replace("\"conversation_id\":\"c1\",", ""), false},
        {"link_count 2.5", QByteArray(assetList({})).replace("\"link_count\":2", "\"link_count\":2.5"), false},
        {"without link_count", QByteArray(assetList({})).replace("\"link_count\":2,", ""), false},
        {"attachments null", QByteArray(assetList({})).replace("[]", "null"), false},
        {"attachments an object", QByteArray(assetList({})).replace("[]", "{}"), false},
        {"an array", "[]", false},
        {"not JSON", "<html>", false},
        {"empty", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const std::optional<MNAssetList> list = MNAssetList::decode(c.body);
        // Prints the body when a case disagrees, so the failing text is visible next to its trace.
        EXPECT_EQ(list.has_value(), c.accepted) << c.body.constData();
    }

    // Combines an absent name and a size written as 1.0 in one element. The element decodes to
    // size 1 and a null name.
    const std::optional<MNAssetList> list =
        MNAssetList::decode(assetList({with(without(assetMembers, "name"), "size_bytes", "1.0"), second}));
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->source, u"isolated-media-index"_s);
    EXPECT_EQ(list->conversation_id, u"c1"_s);
    EXPECT_EQ(list->link_count, 2);
    ASSERT_EQ(list->attachments.size(), 2);
    EXPECT_EQ(list->attachments[0],
              (MNAsset{u"a1"_s, u"PNG"_s, 1, true, std::nullopt}));
    EXPECT_EQ(list->attachments[1].id, u"a2"_s);
    // The second element keeps the base name, because with() changed only its id.
    EXPECT_EQ(list->attachments[1].name, u"photo.png"_s);
}

TEST(MNAttachmentWire, LibraryPagesAreDecodedWholeOrNotAtAll)
{
    struct Case
    {
        const char *why;
        QByteArray body;
        bool accepted;
    };
    // Here reason and manual_conversation_id may be absent or null, but manual and name are
    // required. counts must be an object whose values are all integers; an empty object passes.
    // Top-level numbers follow the same integer and range rules as size_bytes.
    const Case cases[] = {
        {"complete", libraryPage(library, {libraryAsset}), true},
        {"reason and manual link absent",
         libraryPage(library, {without(without(libraryAsset, "reason"), "manual_conversation_id")}), true},
        {"reason and manual link null",
         libraryPage(library, {with(with(libraryAsset, "reason", "null"), "manual_conversation_id", "null")}), true},
        {"unknown keys", libraryPage(with(library, "next", "\"x\""), {with(libraryAsset, "extra", "1.5")}), true},
        {"counts empty", libraryPage(with(library, "counts", "{}"), {}), true},
        {"without manual", libraryPage(library, {without(libraryAsset, "manual")}), false},
        {"without name", libraryPage(library, {without(libraryAsset, "name")}), false},
        {"conversation_count 1.5", libraryPage(library, {with(libraryAsset, "conversation_count", "1.5")}), false},
        {"a count that is a fraction", libraryPage(with(library, "counts", R"({"linked":1.5})"), {}), false},
        {"a count that is a text", libraryPage(with(library, "counts", R"({"linked":"1"})"), {}), false},
        {"a count that is null", libraryPage(with(library, "counts", R"({"linked":null})"), {}), false},
        {"counts an array", libraryPage(with(library, "counts", "[1]"), {}), false},
        {"offset 2^63", libraryPage(with(library, "offset", "9223372036854775808"), {}), false},
        {"total a Boolean", libraryPage(with(library, "total", "false"), {}), false},
        {"without limit", libraryPage(without(library, "limit"), {}), false},
        {"without section", libraryPage(without(library, "section"), {}), false},
        {"one bad element", libraryPage(library, {libraryAsset, without(libraryAsset, "id")}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MNLibraryResponse::decode(c.body).has_value(), c.accepted) << c.body.constData();
    }

    // Decodes a page whose element lacks reason, so the decoded reason is null while the other
    // fields carry over. The unassigned count of 3 shows that the decoder keeps every entry of
    // counts, not just the section's own.
    const std::optional<MNLibraryResponse> page =
        MNLibraryResponse::decode(libraryPage(library, {without(libraryAsset, "reason")}));
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->section, u"linked"_s);
    EXPECT_EQ(page->offset, 48);
    EXPECT_EQ(page->total, 90);
    EXPECT_EQ(page->counts.value(u"unassigned"_s), 3);
    ASSERT_EQ(page->attachments.size(), 1);
    EXPECT_EQ(page->attachments[0],
              (MNLibraryAsset{u"a1"_s, u"scan.pdf"_s, u"PDF"_s, 5000, false, true, std::nullopt, 1, u"c9"_s}));
}

// The result is the text of a top-level "status" member, whatever else the object holds. A
// non-object body, a non-text or null status, a missing key, or a body that is not JSON all give
// nothing.
TEST(MNAttachmentWire, TrashStatusIsATextMemberOrNothing)
{
    struct Case
    {
        QByteArray body;
        std::optional<QString> status;
    };
    const Case cases[] = {
        {R"({"status": "ok", "removed": 3})", u"ok"_s},
        {R"({"status": "partial"})", u"partial"_s},
        {R"({"status": "error"})", u"error"_s},
        {R"(["ok"])", std::nullopt},
        {R"({"status": 1})", std::nullopt},
        {R"({"status": null})", std::nullopt},
        {R"({"state": "ok"})", std::nullopt},
        {"ok", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        // Traces each case by its raw body, since these cases carry no description.
        SCOPED_TRACE(c.body.constData());
        EXPECT_EQ(MNTrashStatus::read(c.body), c.status);
    }
}
