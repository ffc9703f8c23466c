/*
 * Turns a shipped SVG file into an Artwork. load picks the resource by appearance, loadFile reads
 * it and decodes it as UTF-8, and parse takes the svg, path and circle start tags with tag and
 * their values with attribute. Those values are converted with number, color and vectorPath. Every
 * step returns an empty optional on failure, and parse returns artwork only when every piece
 * converted.
 */
#include "app/TELVIKLogoArtwork.h"

#include "platform/MNResources.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace TELVIKLogoArtwork {
namespace {

// The number grammar shared by path tokens and attribute values.
constexpr auto numberPattern = R"([-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[Ee][-+]?\d+)?)";

// The value between `name="` and the next `"`, both inside the tag text.
std::optional<QString> attribute(const QString &tagText, const QString &name)
{
    const QString opener = name + u"=\""_s;
    const qsizetype start = tagText.indexOf(opener);
    if (start < 0)
        return std::nullopt;
    const qsizetype valueStart = start + opener.size();
    // The value ends at the next double quote, so a single-quoted value is not found.
    const qsizetype end = tagText.indexOf(u'"', valueStart);
    if (end < 0)
        return std::nullopt;
    return tagText.mid(valueStart, end - valueStart);
}

}  // namespace

std::optional<double> number(const QString &text)
{
    // Anchored, so the pattern must cover the whole text: "1.5" passes, while " 1.5" and "1.5px"
    // do not. Being static, it is compiled once.
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(
        QLatin1StringView(numberPattern)));
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    // from_chars is locale-independent but takes no leading '+'.
    QByteArray ascii = text.toLatin1();
    // For example, "+2.5e1" becomes "2.5e1", which from_chars reads as 25.
    if (ascii.startsWith('+'))
        ascii.remove(0, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(),
                                              value, std::chars_format::general);
    // "1e999" passes the pattern, but from_chars reports it out of range, so nothing is returned.
    // The end check refuses any text that from_chars did not consume entirely.
    if (error != std::errc() || end != ascii.constData() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QString> tag(const QString &elementName, const QString &svgText)
{
    // The \b after the name keeps "path" from matching a longer name such as "<paths". Only the
    // first match in the whole text is taken.
    const QRegularExpression expression(
        u"<"_s + QRegularExpression::escape(elementName) + u"\\b[^>]*>"_s);
    const QRegularExpressionMatch match = expression.match(svgText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

std::optional<QColor> color(const QString &text)
{
    if (text.size() != 7 || !text.startsWith(u'#'))
        return std::nullopt;
    // The six digits accumulate into 24 bits. For example, "#1A2B3C" gives 0x1A2B3C, whose red
    // byte is 0x1A = 26, so red is 26/255.
    uint value = 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        uint digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                            float(value & 0xFF) / 255.0f, 1.0f);
}

std::optional<QPainterPath> vectorPath(const QString &pathData)
{
    // Only command letters and numbers become tokens; commas, spaces and every other character are
    // skipped. So "M1,2" gives M, 1, 2.
    static const QRegularExpression tokenExpression(u"[MCLZ]|"_s
                                                    + QLatin1StringView(numberPattern));
    std::vector<QString> tokens;
    for (const QRegularExpressionMatch &match : tokenExpression.globalMatch(pathData))
        tokens.push_back(match.captured(0));

    QPainterPath path;
    QChar command;  // null: no current command
    std::size_t next = 0;
    // Converts count tokens starting at next, and advances next only when all of them convert. A
    // command letter among them fails number, so "M 1 L" is refused.
    const auto take = [&](std::size_t count, double *out) {
        if (tokens.size() - next < count)
            return false;
        for (std::size_t i = 0; i < count; ++i) {
            const std::optional<double> value = number(tokens[next + i]);
            if (!value)
                return false;
            out[i] = *value;
        }
        next += count;
        return true;
    };

    // Numbers after a command repeat it: "L 1 2 3 4" draws two lines, and "C" with twelve numbers
    // draws two curves.
    while (next < tokens.size()) {
        const QString &token = tokens[next];
        if (token.size() == 1 && u"MCLZ"_s.contains(token.at(0))) {
            command = token.at(0);
            ++next;
            if (command == u'Z') {
                path.closeSubpath();
                // After Z a bare number has no command, and the branch below refuses it.
                command = QChar();
                continue;
            }
        } else if (command.isNull()) {
            // A number before any command letter makes the whole path invalid.
            return std::nullopt;
        }

        double v[6];
        if (command == u'M') {
            if (!take(2, v))
                return std::nullopt;
            path.moveTo(v[0], v[1]);
            // Further pairs after an M draw lines, as in SVG.
            command = u'L';
        } else if (command == u'L') {
            if (!take(2, v))
                return std::nullopt;
            path.lineTo(v[0], v[1]);
        } else {
            // The only command left here is C, which takes two control points and an end point.
            if (!take(6, v))
                return std::nullopt;
            path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
        }
    }
    return path;
}

std::optional<Artwork> parse(const QString &svgText)
{
    // Each tag is the first one of its name in the text; any later path or circle is ignored.
    const std::optional<QString> svgTag = tag(u"svg"_s, svgText);
    const std::optional<QString> pathTag = tag(u"path"_s, svgText);
    const std::optional<QString> circleTag = tag(u"circle"_s, svgText);
    if (!svgTag || !pathTag || !circleTag)
        return std::nullopt;

    const std::optional<QString> viewBoxText = attribute(*svgTag, u"viewBox"_s);
    const std::optional<QString> pathData = attribute(*pathTag, u"d"_s);
    const std::optional<QString> pathFillText = attribute(*pathTag, u"fill"_s);
    const std::optional<QString> dotFillText = attribute(*circleTag, u"fill"_s);
    const std::optional<QString> cxText = attribute(*circleTag, u"cx"_s);
    const std::optional<QString> cyText = attribute(*circleTag, u"cy"_s);
    const std::optional<QString> rText = attribute(*circleTag, u"r"_s);
    if (!viewBoxText || !pathData || !pathFillText || !dotFillText || !cxText || !cyText || !rText)
        return std::nullopt;

    const std::optional<QColor> markFill = color(*pathFillText);
    const std::optional<QColor> dotFill = color(*dotFillText);
    const std::optional<QPainterPath> markPath = vectorPath(*pathData);
    const std::optional<double> cx = number(*cxText);
    const std::optional<double> cy = number(*cyText);
    const std::optional<double> r = number(*rText);
    // All conversions are done first, and a single failure among them gives no artwork.
    if (!markFill || !dotFill || !markPath || !cx || !cy || !r)
        return std::nullopt;

    // Items that are not numbers are dropped; commas do not separate.
    static const QRegularExpression whitespace(u"\\s+"_s);
    std::vector<double> box;
    // "0 0 100 25" yields four numbers. "0,0,100,25" is one item that is not a number, so it is
    // dropped and the box is refused.
    for (const QString &item : viewBoxText->split(whitespace, Qt::SkipEmptyParts)) {
        if (const std::optional<double> value = number(item))
            box.push_back(*value);
    }
    // Zero or negative width, height or radius is refused.
    if (box.size() != 4 || !(box[2] > 0) || !(box[3] > 0) || !(*r > 0))
        return std::nullopt;

    // The circle becomes its bounding square: cx 10, cy 5, r 2 gives (8, 3, 4, 4).
    return Artwork{QRectF(box[0], box[1], box[2], box[3]), *markPath, *markFill,
                   QRectF(*cx - *r, *cy - *r, 2 * *r, 2 * *r), *dotFill};
}

std::optional<Artwork> loadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll can stop short on a read error, so the device's error is checked before parsing.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // An invalid UTF-8 sequence sets the decoder's error, and the decoded text is then discarded.
    if (decoder.hasError())
        return std::nullopt;
    return parse(text);
}

std::optional<Artwork> load(bool dark)
{
    const std::optional<QString> path = MNResources::brandArtwork(
        dark ? u"TELVIK-logotyp-na-ciemnym"_s : u"TELVIK-logotyp-na-jasnym"_s);
    // Without a path there is no artwork; paintEvent then tries the dark file.
    if (!path)
        return std::nullopt;
    return loadFile(*path);
}

}  // namespace TELVIKLogoArtwork
