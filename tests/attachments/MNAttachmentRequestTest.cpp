/*
 * Checks the requests MNAttachmentRequest builds for the local attachment service. Each builder
 * takes an optional connection (port and token) and gives an MNHttpRequest whose loopback URL,
 * method, token, time-out, byte limit and JSON body are compared field by field. The GET builders
 * are checked from a table and the two POST builders one by one. Every builder is shown to give no
 * request when the connection is missing or unusable.
 */
#include "attachments/MNAttachmentConstants.h"
#include "attachments/MNAttachmentRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const MNOptionalServiceConnection connection = MNServiceConnection{41234, u"tok-en"_s};

// Turns a request into its encoded URL for comparison. It uses fixed texts for no request or no
// address, so a failing row prints a readable value instead of reading an empty optional.
std::string urlOf(const std::optional<MNHttpRequest> &request)
{
    if (!request)
        return "(no request)";
    const std::optional<QUrl> url = MNLoopbackHttp::url(*request);
    return url ? url->toEncoded().toStdString() : "(no address)";
}

} // namespace

TEST(MNAttachmentRequest, GetRequestsHaveExactAddressesHeaderAndTimeOut)
{
    struct Case
    {
        const char *why;
        std::optional<MNHttpRequest> request;
        std::string url;
        int timeoutMs;
        qint64 maxBytes;
    };
    // List replies are bounded as the attachment bytes are: 12 MiB.
    const qint64 list = 12582912;
    // Both library rows ask for limit=48 and pass the offset through. Query values are
    // percent-encoded from UTF-8 (ę becomes %C4%99 and + becomes %2B) and keep their spaces.
    // Library calls wait 30000 ms and gallery calls 25000 ms, while image and PDF bytes share the
    // 12 MiB bound.
    const Case cases[] = {
        {"library, first page of linked, empty search",
         MNAttachmentRequest::library(connection, u"linked"_s, 0, QString()),
         "http://127.0.0.1:41234/api/library?section=linked&offset=0&limit=48&query=", 30000, list},
        {"library search with spaces, separators and letters beyond ASCII, untrimmed",
         MNAttachmentRequest::library(connection, u"trash"_s, 96, u" zdjęcie a+b&c=d%e "_s),
         "http://127.0.0.1:41234/api/library?section=trash&offset=96&limit=48"
         "&query=%20zdj%C4%99cie%20a%2Bb%26c%3Dd%25e%20",
         30000, list},
        {"gallery list",
         MNAttachmentRequest::attachments(connection, u"mn:claude:a/b c"_s),
         "http://127.0.0.1:41234/api/attachments?conversation_id=mn%3Aclaude%3Aa%2Fb%20c", 25000, list},
        {"gallery image",
         MNAttachmentRequest::image(connection, u"c1"_s, u"file+1"_s, MNAttachmentConstants::galleryTimeoutMs),
         "http://127.0.0.1:41234/api/attachment-image?conversation_id=c1&asset_id=file%2B1", 25000,
         12582912},
        {"library preview of a PDF, with the reserved conversation id",
         MNAttachmentRequest::pdf(connection, MNAttachmentConstants::libraryConversationID, u"a1"_s,
                                  MNAttachmentConstants::libraryTimeoutMs),
         "http://127.0.0.1:41234/api/attachment-pdf?conversation_id=__mn_local_library__&asset_id=a1",
         30000, 12582912},
        {"an empty value is still sent",
         MNAttachmentRequest::image(connection, QString(), QString(), 25000),
         "http://127.0.0.1:41234/api/attachment-image?conversation_id=&asset_id=", 25000, 12582912},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(c.request.has_value());
        EXPECT_EQ(urlOf(c.request), c.url);
        EXPECT_EQ(c.request->method, "GET");
        EXPECT_EQ(c.request->token, u"tok-en"_s);
        EXPECT_EQ(c.request->timeoutMs, c.timeoutMs);
        EXPECT_EQ(c.request->maxBytes, c.maxBytes);
        EXPECT_FALSE(c.request->jsonBody.has_value());
    }
}

TEST(MNAttachmentRequest, PostRequestsCarryCompactJson)
{
    // An empty conversation id is sent as an empty string rather than left out, and the body is
    // compact JSON with no line breaks.
    const std::optional<MNHttpRequest> link =
        MNAttachmentRequest::manualLink(connection, u"a1"_s, QString(), u"unassign"_s);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(urlOf(link), "http://127.0.0.1:41234/api/library/manual-link");
    EXPECT_EQ(link->method, "POST");
    EXPECT_EQ(link->timeoutMs, 30000);
    ASSERT_TRUE(link->jsonBody.has_value());
    EXPECT_FALSE(link->jsonBody->contains('\n'));
    EXPECT_EQ(QJsonDocument::fromJson(*link->jsonBody).object(),
              (QJsonObject{{u"asset_id"_s, u"a1"_s}, {u"conversation_id"_s, u""_s},
                           {u"action"_s, u"unassign"_s}}));

    // Text order and numeric order differ for these; code points and UTF-16 units
    // differ for the last two (U+FF5E against U+1F600, a surrogate pair).
    const std::optional<MNHttpRequest> trash = MNAttachmentRequest::trash(
        connection, {u"b2"_s, u"a1"_s, u"b10"_s, u"a1"_s, u"😀"_s, u"～"_s}, u"purge"_s);
    ASSERT_TRUE(trash.has_value());
    EXPECT_EQ(urlOf(trash), "http://127.0.0.1:41234/api/library/trash");
    EXPECT_EQ(trash->method, "POST");
    // Duplicates are dropped, so a1 appears once. The ids are sorted by code point, so b10 comes
    // before b2 and ～ (U+FF5E) comes before 😀 (U+1F600).
    EXPECT_EQ(QJsonDocument::fromJson(*trash->jsonBody).object(),
              (QJsonObject{{u"asset_ids"_s, QJsonArray{u"a1"_s, u"b10"_s, u"b2"_s, u"～"_s, u"😀"_s}},
                           {u"action"_s, u"purge"_s}}));
}

TEST(MNAttachmentRequest, NoRequestWithoutConnectionOrAddress)
{
    // A missing connection, port 0, port 65536 (beyond the 16-bit range) and a token holding a
    // line break each leave every builder without a request.
    const MNOptionalServiceConnection unusable[] = {
        std::nullopt,
        MNServiceConnection{0, u"t"_s},
        MNServiceConnection{65536, u"t"_s},
        MNServiceConnection{41234, u"line\nbreak"_s},
    };
    for (const MNOptionalServiceConnection &c : unusable) {
        // Rows are told apart by port, with -1 standing for no connection.
        SCOPED_TRACE(c ? c->port : -1);
        EXPECT_FALSE(MNAttachmentRequest::attachments(c, u"c1"_s));
        EXPECT_FALSE(MNAttachmentRequest::image(c, u"c1"_s, u"a"_s, 25000));
        EXPECT_FALSE(MNAttachmentRequest::pdf(c, u"c1"_s, u"a"_s, 25000));
        EXPECT_FALSE(MNAttachmentRequest::library(c, u"linked"_s, 0, QString()));
        EXPECT_FALSE(MNAttachmentRequest::manualLink(c, u"a"_s, u"c"_s, u"assign"_s));
        EXPECT_FALSE(MNAttachmentRequest::trash(c, {u"a"_s}, u"trash"_s));
    }
    // Port 65535, the top of the range, is accepted, and an empty token alone does not block a
    // request.
    EXPECT_TRUE(MNAttachmentRequest::attachments(MNServiceConnection{65535, QString()}, u"c1"_s));
}
