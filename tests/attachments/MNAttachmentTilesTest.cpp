/*
 * Tests image and PDF attachment tiles. They cover label text in two languages, what a tile does
 * with no connection, a single request per tile, the connection a tile keeps once it has asked,
 * and replies from a real local service. They also cover clicks on the whole card and tiles
 * destroyed before their reply. CountingServer accepts loopback connections and never answers, so
 * tiles that ask it stay waiting. The fixture suite starts one MNAttachmentService per suite and
 * hands its connection and ids to its tests.
 */
#include "attachments/MNAssetThumbnail.h"
#include "attachments/MNPDFAssetThumbnail.h"

#include "MNAttachmentFixtures.h"
#include "support/MNAttachmentService.h"

#include <QHostAddress>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace fx = MNAttachmentFixtures;

namespace {

// Builds an asset whose previewable flag is false only for the exact format "PDF". The name is
// absent unless one is given.
MNAsset tileAsset(const QString &id, const QString &format, qint64 size,
              std::optional<QString> name = std::nullopt)
{
    return MNAsset{id, format, size, format != u"PDF"_s, std::move(name)};
}

bool settle(const MNAttachmentTile &tile)
{
    // Runs the event loop for up to 20 seconds until the tile reports it has settled. Returns
    // false on timeout, so callers wrap it in ASSERT_TRUE.
    return QTest::qWaitFor([&] { return tile.hasSettled(); }, 20000);
}

// Counts the requests it receives and answers none of them.
class CountingServer : public QTcpServer
{
public:
    CountingServer()
    {
        // Port 0 lets the system pick a free port, which tests read back through serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection, because one newConnection signal can stand for
            // several.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Counts one request for each read chunk that holds the blank line ending an
                    // HTTP header block.
                    if (socket->readAll().contains("\r\n\r\n"))
                        ++requests;
                });
            }
        });
    }
    // Tests poll this field through QTest::qWaitFor, which keeps the event loop turning so the
    // readyRead handlers can run.
    int requests = 0;
};

class AttachmentTilesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Conversation c1 links one PNG entry and one PDF entry, in that order. The tests below
        // take ids().at(0) as the PNG and ids().at(1) as the PDF.
        s_service = std::make_unique<MNAttachmentService>(R"({
            "conversations": [{"id": "c1", "title": "With files"}],
            "entries": [{"name": "photo.png", "kind": "png", "links": ["c1"]},
                        {"name": "scan.pdf", "kind": "pdf", "links": ["c1"]}]})");
    }
    // Destroys the shared service after the suite's last test.
    static void TearDownTestSuite() { s_service.reset(); }

    static std::unique_ptr<MNAttachmentService> s_service;
};

std::unique_ptr<MNAttachmentService> AttachmentTilesTest::s_service;

} // namespace

// The second constructor argument is the number shown, and the last selects Polish. Sizes show in
// decimal megabytes: 12,582,912 bytes / 1,000,000 = 12.58, shown as "12.6 MB". A PDF tile with no
// name uses its format as its accessible name.
TEST(MNAttachmentTiles, TheImageLabelCarriesTheNumberInTheWindowsLanguage)
{
    MNAssetThumbnail zero(tileAsset(u"a"_s, u"PNG"_s, 1500), 0, u"c1"_s, std::nullopt, true);
    EXPECT_EQ(zero.findChild<QLabel *>(u"mn-image-tile-label"_s)->text(), u"Zdjęcie 0"_s);
    zero.setIsPL(false);
    EXPECT_EQ(zero.findChild<QLabel *>(u"mn-image-tile-label"_s)->text(), u"Image 0"_s);
    MNAssetThumbnail three(tileAsset(u"a"_s, u"PNG"_s, 12'582'912), 3, u"c1"_s, std::nullopt, false);
    EXPECT_EQ(three.label(), u"Image 3"_s);
    EXPECT_EQ(three.findChild<QLabel *>(u"mn-image-tile-size"_s)->text(), u"12.6 MB"_s);

    MNPDFAssetThumbnail unnamed(tileAsset(u"p"_s, u"PDF"_s, 5000), u"c1"_s, std::nullopt);
    EXPECT_EQ(unnamed.accessibleName(), u"PDF"_s);
    EXPECT_EQ(unnamed.height(), 160);
}

// No server exists here: with a null connection, the image tile fails at load and the PDF tile
// settles with no preview.
TEST(MNAttachmentTiles, WithoutConnectionNothingIsAsked)
{
    MNAssetThumbnail image(tileAsset(u"a"_s, u"PNG"_s, 10), 1, u"c1"_s, std::nullopt, false);
    image.load();
    EXPECT_TRUE(image.failed()) << "the warning shows at once";
    MNPDFAssetThumbnail pdf(tileAsset(u"p"_s, u"PDF"_s, 10), u"c1"_s, std::nullopt);
    pdf.load();
    EXPECT_TRUE(pdf.hasSettled());
    EXPECT_FALSE(pdf.hasPreview());
}

// Three load calls on each of two tiles must reach the server as exactly two requests, one per
// tile.
TEST(MNAttachmentTiles, EachTileAsksOnceHoweverOftenItAppears)
{
    CountingServer server;
    const MNOptionalServiceConnection connection = MNServiceConnection{server.serverPort(), u"t"_s};
    MNAssetThumbnail image(tileAsset(u"a"_s, u"PNG"_s, 10), 1, u"c1"_s, connection, false);
    MNPDFAssetThumbnail pdf(tileAsset(u"p"_s, u"PDF"_s, 10), u"c1"_s, connection);
    for (int i = 0; i < 3; ++i) {
        image.load();
        pdf.load();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests >= 2; }, 10000));
    EXPECT_EQ(server.requests, 2);
    EXPECT_TRUE(image.requested());
    // The server never replies, so the tile has asked but has neither failed nor settled.
    EXPECT_FALSE(image.failed()) << "still waiting: the reply has not come";
}

TEST(MNAttachmentTiles, ATileAsksTheServiceItWasGivenLastBeforeItAsked)
{
    CountingServer first, second, third;
    // Wraps a server's port and the token "t" as an optional connection.
    auto at = [](const CountingServer &server) {
        return MNOptionalServiceConnection(MNServiceConnection{server.serverPort(), u"t"_s});
    };
    MNAssetThumbnail image(tileAsset(u"a"_s, u"PNG"_s, 10), 1, u"c1"_s, std::nullopt, false);
    MNPDFAssetThumbnail pdf(tileAsset(u"p"_s, u"PDF"_s, 10), u"c1"_s, at(first));
    // setConnection before the first load replaces the connection given at construction, so the
    // first server must see nothing.
    image.setConnection(at(second));
    pdf.setConnection(at(second));
    image.load();
    pdf.load();
    // These calls come after load and must not redirect the request already sent.
    image.setConnection(at(third));
    pdf.setConnection(at(third));
    EXPECT_EQ(image.connection(), at(second)) << "a tile that has asked keeps its service";
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.requests >= 2; }, 10000));
    EXPECT_EQ(second.requests, 2);
    EXPECT_EQ(first.requests, 0);
    EXPECT_EQ(third.requests, 0);
    EXPECT_FALSE(image.failed());
}

TEST_F(AttachmentTilesTest, TilesShowWhatTheServiceSends)
{
    ASSERT_TRUE(s_service->isReady());
    const QString png = s_service->ids().at(0);
    const QString pdfID = s_service->ids().at(1);

    MNAssetThumbnail image(tileAsset(png, u"PNG"_s, 100), 1, u"c1"_s, s_service->connection(), false);
    image.load();
    ASSERT_TRUE(settle(image));
    EXPECT_FALSE(image.failed());
    // The fixture's PNG is 4 x 3, so the thumbnail keeps that size rather than growing to the tile
    // bound.
    EXPECT_EQ(image.thumbnailSize(), QSize(4, 3)) << "a small image is never enlarged";

    // The fixture's page is 200 x 100 points: it fills the width of the box, not its height.
    MNPDFAssetThumbnail pdf(tileAsset(pdfID, u"PDF"_s, 900), u"c1"_s, s_service->connection());
    pdf.load();
    ASSERT_TRUE(settle(pdf));
    ASSERT_TRUE(pdf.hasPreview());
    EXPECT_EQ(pdf.previewSize(), QSize(200, 100));

    // The service refuses an id it does not hold, and a PDF asked for as an image.
    MNAssetThumbnail unknown(tileAsset(u"a-missing"_s, u"PNG"_s, 100), 2, u"c1"_s, s_service->connection(), false);
    // Asks for the PDF's id as a PNG, which the service refuses.
    MNAssetThumbnail wrongKind(tileAsset(pdfID, u"PNG"_s, 100), 3, u"c1"_s, s_service->connection(), false);
    // Asks for the PNG's id as a PDF: this tile still settles, but without a preview.
    MNPDFAssetThumbnail notAPdf(tileAsset(png, u"PDF"_s, 100), u"c1"_s, s_service->connection());
    unknown.load();
    wrongKind.load();
    notAPdf.load();
    ASSERT_TRUE(settle(unknown));
    ASSERT_TRUE(settle(wrongKind));
    ASSERT_TRUE(settle(notAPdf));
    EXPECT_TRUE(unknown.failed());
    EXPECT_TRUE(wrongKind.failed());
    EXPECT_FALSE(notAPdf.hasPreview());
}

// A click on the picture and a click on the size label both count as clicks of the tile button, so
// the child label does not take the click for itself.
TEST(MNAttachmentTiles, AClickAnywhereOnTheCardIsTheOwnersAction)
{
    MNAssetThumbnail image(tileAsset(u"a"_s, u"PNG"_s, 100), 1, u"c1"_s, std::nullopt, false);
    // Width 170 puts the point (85, 40) inside the card.
    image.resize(170, image.sizeHint().height());
    image.show();
    QSignalSpy clicked(&image, &QAbstractButton::clicked);
    QTest::mouseClick(&image, Qt::LeftButton, {}, QPoint(85, 40));  // on the picture
    QWidget *size = image.findChild<QLabel *>(u"mn-image-tile-size"_s);
    QTest::mouseClick(size, Qt::LeftButton, {}, size->rect().center());
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(AttachmentTilesTest, ATileGoneBeforeItsReplyReceivesNothing)
{
    ASSERT_TRUE(s_service->isReady());
    auto image = std::make_unique<MNAssetThumbnail>(tileAsset(s_service->ids().at(0), u"PNG"_s, 100), 1,
                                                    u"c1"_s, s_service->connection(), false);
    auto pdf = std::make_unique<MNPDFAssetThumbnail>(tileAsset(s_service->ids().at(1), u"PDF"_s, 100),
                                                     u"c1"_s, s_service->connection());
    image->load();
    pdf->load();
    // Destroys both tiles after their requests are sent but before any reply.
    image.reset();
    pdf.reset();
    // A later tile's answer comes after the earlier ones were answered and dropped.
    MNPDFAssetThumbnail sentinel(tileAsset(s_service->ids().at(1), u"PDF"_s, 100), u"c1"_s, s_service->connection());
    sentinel.load();
    // Settling here means the replies addressed to the destroyed tiles came and went without
    // stopping the process.
    EXPECT_TRUE(settle(sentinel));
}
