#pragma once

#include "archive/MNNodeRecordScanner.h"
#include "core/MNSqliteConnection.h"

#include <QByteArrayView>

// What the outline of a conversation needs to know of one node record: whether
// it is a JSON object, and whether that object holds a "message" object (the
// node then draws a card). The verdict is SQLite's (json_type of the record and
// of its "message"); MNNodeRecordScanner gives it without SQLite for the text
// records it reads with certainty. Asking SQLite needs no archive: the record
// is put to a connection of the judge's own, in memory. One judge per thread.
class MNNodeRecordJudge
{
public:
    enum class Verdict : unsigned char {
        message,     // a JSON object with a "message" object
        noMessage,   // a JSON object without one
        notAnObject, // JSON, but not an object
        unreadable,  // not JSON at all, or SQLite could not be asked
    };

    // storedAsBlob: the column held a BLOB, which SQLite judges as such; any
    // other storage is judged by its text.
    Verdict judge(QByteArrayView record, bool storedAsBlob);

    static bool isSound(Verdict verdict) { return verdict == Verdict::message || verdict == Verdict::noMessage; }

private:
    MNNodeRecordScanner m_scanner;
    MNSqliteConnection m_db;
    // Declared after the connection, so it is finalised before the connection closes.
    MNSqliteStatement m_sqliteVerdict;
};
