#pragma once

#include <QByteArrayView>

class MNNodeRecordScanner;
class MNTextMatcher;

// The message search's rule on one node record (raw_json as stored), as the
// scan applies it: the record parses as a JSON object and holds a searched text
// (MNNodeText::searchTexts) that matches. A NULL record matches nothing.
class MNRecordMatcher
{
public:
    MNRecordMatcher() = delete;

    // Read by the scanner, with Qt's parser only where the scanner cannot decide.
    // The scanner is scratch space.
    static bool matches(QByteArrayView rawJson, const MNTextMatcher &matcher, MNNodeRecordScanner &scanner);
    // Qt's JSON parser on the record and the rule on decoded texts: the reference
    // the scanner's reading must agree with.
    static bool matchesParsed(QByteArrayView rawJson, const MNTextMatcher &matcher);
};
