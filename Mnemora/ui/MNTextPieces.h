#pragma once

#include <QList>
#include <QString>

// Cuts a text into pieces of bounded length so that a view can measure and draw
// one piece at a time: a piece is a run of whole lines when they fit, and a line
// longer than the bound is cut after a space near the bound (or, with no space,
// at a character boundary). No cut ever falls inside a character: not between
// the halves of a surrogate pair and not inside a combining sequence.
class MNTextPieces
{
public:
    MNTextPieces() = delete;

    struct Piece
    {
        qsizetype start = 0;
        // Characters of the text that belong to the piece, its closing line feed included.
        qsizetype length = 0;
        // Characters to lay out: the length without a closing line feed.
        qsizetype shownLength = 0;
        // Lines the piece holds before any wrapping.
        qsizetype hardLines = 1;

        bool operator==(const Piece &) const = default;
    };

    static constexpr qsizetype defaultLimit = 4096;
    // More than one line of any screen can show: a longer text shown on a line
    // (a row title, a tooltip) is cut to this before it is measured or elided.
    static constexpr qsizetype oneLineCharacters = 1000;

    // The pieces cover the text from start to end without gaps; an empty text has none.
    static QList<Piece> split(const QString &text, qsizetype limit = defaultLimit);

    // At most `maxCharacters` characters of `text` (cut at a character boundary)
    // followed by "…" when anything was cut: for a text shown on one line, in a
    // tooltip or elided, where more than a line's worth can never be seen.
    static QString prefix(const QString &text, qsizetype maxCharacters);

    // The last character boundary at or before `position` and after `floor`;
    // `floor` itself when none lies between them.
    static qsizetype boundaryAtOrBefore(const QString &text, qsizetype position, qsizetype floor);
};
