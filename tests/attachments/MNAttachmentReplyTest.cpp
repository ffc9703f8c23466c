/*
 * Checks how MNAttachmentReply judges an HTTP reply. imageBody, pdfBody and conversationList each
 * take an MNHttpReply and give a value only when its status, Content-Type, size and content pass.
 * Each test walks a table of ReplyCase rows built by reply(), and SCOPED_TRACE names the row that
 * fails.
 */
#include "attachments/MNAttachmentReply.h"
#include "platform/MNLoopbackHttp.h"

#include "MNAttachmentFixtures.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace fx = MNAttachmentFixtures;

namespace {

// Builds a reply as the loopback client would. ok is set only for status 200, and only an ok reply
// keeps its body, so every non-200 row reaches the parser with an empty body.
MNHttpReply reply(int status, std::optional<QByteArray> contentType, const QByteArray &body)
{
    MNHttpReply r;
    r.status = status;
    r.ok = status == 200;
    r.contentType = std::move(contentType);
    if (r.ok)
        r.body = body;
    return r;
}

struct ReplyCase
{
    const char *why;
    MNHttpReply reply;
    bool accepted;
};

// Gives exactly size bytes that start with "%PDF-": pdfPrefixed(32) is the five prefix bytes plus
// 27 'x'. The size must be at least 5.
QByteArray pdfPrefixed(qsizetype size)
{
    return QByteArray("%PDF-") + QByteArray(size - 5, 'x');
}

} // namespace

TEST(MNAttachmentReply, ImageRepliesAreAcceptedByStatusTypeAndSize)
{
    const QByteArray png = fx::png(4, 3);
    // The limit is 12 MiB (12 * 1024 * 1024 = 12,582,912 bytes), and a body of exactly that size
    // is accepted. The type is compared without regard to case but must be the bare type with no
    // parameter. These rows expect bodies of repeated 'x' to pass, so the content of an image is
    // not checked.
    const ReplyCase cases[] = {
        {"PNG", reply(200, "image/png", png), true},
        {"JPEG in capitals", reply(200, "IMAGE/JPEG", png), true},
        {"a type with a parameter", reply(200, "image/jpeg; charset=binary", png), false},
        {"another image type", reply(200, "image/gif", png), false},
        {"no Content-Type", reply(200, std::nullopt, png), false},
        {"an empty Content-Type", reply(200, "", png), false},
        {"status 500", reply(500, "image/png", png), false},
        {"no body", reply(200, "image/png", QByteArray()), false},
        {"12 MiB", reply(200, "image/png", QByteArray(12'582'912, 'x')), true},
        {"12 MiB and one byte", reply(200, "image/png", QByteArray(12'582'913, 'x')), false},
        {"transport failure", MNHttpReply{}, false},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MNAttachmentReply::imageBody(c.reply).has_value(), c.accepted);
    }
}

TEST(MNAttachmentReply, PdfRepliesAreAcceptedByStatusTypeSizeAndPrefix)
{
    // A PDF body needs the "%PDF-" prefix and a size from 32 to 12,582,912 bytes, both ends
    // included.
    const ReplyCase cases[] = {
        {"32 bytes, type in mixed case", reply(200, "Application/PDF", pdfPrefixed(32)), true},
        {"31 bytes", reply(200, "application/pdf", pdfPrefixed(31)), false},
        {"12 MiB", reply(200, "application/pdf", pdfPrefixed(12'582'912)), true},
        {"12 MiB and one byte", reply(200, "application/pdf", pdfPrefixed(12'582'913)), false},
        {"%PDF without the dash", reply(200, "application/pdf", "%PDFx" + QByteArray(40, 'x')), false},
        {"another type", reply(200, "application/octet-stream", pdfPrefixed(64)), false},
        {"a type with a parameter", reply(200, "application/pdf;v=1", pdfPrefixed(64)), false},
        {"no Content-Type", reply(200, std::nullopt, pdfPrefixed(64)), false},
        {"status 404", reply(404, "application/pdf", pdfPrefixed(64)), false},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MNAttachmentReply::pdfBody(c.reply).has_value(), c.accepted);
    }
}

TEST(MNAttachmentReply, ConversationListsMustBeTheRightOneFromTheIndex)
{
    // Builds a list reply with one item, so every accepted row must also decode to exactly that
    // one item.
    auto list = [](const char *source, const char *conversation) -> QByteArray {
        return QByteArray(R"({"source":")") + source + R"(","conversation_id":")" + conversation
               + R"(","link_count":1,"attachments":[{"id":"a","format":"PNG","size_bytes":3,"previewable":true}]})";
    };
    // Only the exact source "isolated-media-index", compared with case, and the conversation id
    // asked for (c1) are accepted.
    const ReplyCase cases[] = {
        {"the right list", reply(200, "application/json", list("isolated-media-index", "c1")), true},
        {"another conversation", reply(200, "application/json", list("isolated-media-index", "c2")), false},
        {"another source", reply(200, "application/json", list("fixture", "c1")), false},
        {"the source in capitals", reply(200, "application/json", list("ISOLATED-MEDIA-INDEX", "c1")), false},
        {"status 500 with a valid body", reply(500, "application/json", list("isolated-media-index", "c1")), false},
        {"undecodable", reply(200, "application/json", "{}"), false},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.why);
        const auto items = MNAttachmentReply::conversationList(c.reply, u"c1"_s);
        EXPECT_EQ(items.has_value(), c.accepted);
        if (items)
            EXPECT_EQ(items->size(), 1);
    }
}
