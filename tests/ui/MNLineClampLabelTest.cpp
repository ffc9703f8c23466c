#include "ui/MNLineClampLabel.h"

#include "ui/MNFonts.h"

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The rows and the amount of ink of white text on black.
struct Ink
{
    int top = -1;
    int bottom = -1;
    qint64 amount = 0;
    int height() const { return amount == 0 ? 0 : bottom - top + 1; }
};

Ink inkOf(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int value = qGray(row[x]);
            if (value == 0)
                continue;
            ink.amount += value;
            if (ink.top < 0)
                ink.top = y;
            ink.bottom = y;
        }
    }
    return ink;
}

// The same line drawn at a baseline in the middle of a large canvas: nothing of
// it is cut. Its rows are counted from the baseline.
constexpr int referenceBaseline = 60;

Ink referenceInk(const QFont &font, const QString &line)
{
    QImage canvas(600, 120, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPoint(20, referenceBaseline), line);
    painter.end();
    Ink ink = inkOf(canvas);
    ink.top -= referenceBaseline;
    ink.bottom -= referenceBaseline;
    return ink;
}

} // namespace

TEST(MNLineClampLabel, NamesWithPolishCapitalsAndDescendersAreDrawnWhole)
{
    const QFont font = MNFonts::style(MNFonts::Style::caption2);
    const QFontMetrics metrics(font);
    const QString folder = QDir::temp().filePath(u"mnemora-label-shots"_s);
    QDir().mkpath(folder);
    int shot = 0;
    for (const QString &name : {u"Ćwiczenia_1.jpg"_s, u"Żółty_1.jpg"_s, u"Świętojański gąbka_pęk.png"_s,
                                u"ŻĄDANIE jęzory.pdf"_s}) {
        for (const auto alignment : {Qt::AlignLeft, Qt::AlignHCenter}) {
            SCOPED_TRACE(name.toStdString());
            MNLineClampLabel label;
            label.setFont(font);
            label.setMaximumLines(2);
            label.setAlignment(alignment);
            label.setText(name);
            QPalette palette = label.palette();
            palette.setColor(QPalette::WindowText, Qt::white);
            palette.setColor(QPalette::Window, Qt::black);
            label.setPalette(palette);
            label.setAutoFillBackground(true);
            label.resize(400, label.heightForWidth(400));
            ASSERT_EQ(label.shownLines(400), QStringList{name});

            const QImage grabbed = label.grab().toImage();
            grabbed.save(folder + u"/name-%1.png"_s.arg(++shot));
            const Ink drawn = inkOf(grabbed);
            const Ink whole = referenceInk(font, name);
            // The whole text, as high as its full bounding box, with all its ink.
            EXPECT_EQ(drawn.height(), whole.height());
            EXPECT_GE(drawn.height(), metrics.boundingRect(name).height() - 1);
            EXPECT_GE(label.height(), metrics.boundingRect(name).height());
            EXPECT_EQ(drawn.amount, whole.amount);
            EXPECT_LT(drawn.bottom, label.height());
        }
    }
    QDir(folder).removeRecursively();
}

TEST(MNLineClampLabel, EachOfTwoLinesIsDrawnWholeAndALongerNameIsCutWithAnEllipsis)
{
    const QFont font = MNFonts::style(MNFonts::Style::caption2);
    MNLineClampLabel label;
    label.setFont(font);
    label.setMaximumLines(2);
    label.setText(u"Ćwiczenia gimnastyczne jęczmień Żółw papuga gęś pająk Ąę_ostatni_fragment_długiej_nazwy.jpg"_s);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Window, Qt::black);
    label.setPalette(palette);
    label.setAutoFillBackground(true);
    const int width = 150;
    label.resize(width, label.heightForWidth(width));
    const QStringList lines = label.shownLines(width);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(1).endsWith(u'\u2026'));

    // The first line's ink rises as far above its baseline, and the last one's
    // reaches as far below it, as when each is drawn on its own, and all of it is there.
    const QImage grabbed = label.grab().toImage();
    const Ink drawn = inkOf(grabbed);
    const Ink first = referenceInk(font, lines.at(0));
    const Ink last = referenceInk(font, lines.at(1));
    const int lineSpacing = QFontMetrics(font).lineSpacing();
    EXPECT_GE(drawn.top, 0);
    EXPECT_LT(drawn.bottom, label.height());
    EXPECT_EQ(drawn.bottom - drawn.top, lineSpacing + last.bottom - first.top);
    EXPECT_GE(drawn.amount, (first.amount + last.amount) * 99 / 100);
}
