#include "archive/MNNodeRecordJudge.h"

#include <sqlite3.h>

#include <limits>

MNNodeRecordJudge::Verdict MNNodeRecordJudge::judge(QByteArrayView record, bool storedAsBlob)
{
    if (!storedAsBlob) {
        switch (m_scanner.scan(record)) {
        case MNNodeRecordScanner::Result::noMessage:
            return Verdict::noMessage;
        case MNNodeRecordScanner::Result::noContent:
        case MNNodeRecordScanner::Result::content:
            return Verdict::message;
        case MNNodeRecordScanner::Result::uncertain:
            break;
        }
    }
    if (!m_sqliteVerdict.isValid()) {
        if (!m_db.isValid())
            m_db = MNSqliteConnection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        m_sqliteVerdict = m_db.prepare("SELECT json_type(?1), json_type(?1, '$.message')");
        if (!m_sqliteVerdict.isValid())
            return Verdict::unreadable;
    }
    m_sqliteVerdict.reset();
    const int size = int(qMin<qsizetype>(record.size(), std::numeric_limits<int>::max()));
    // An empty record is an empty value, not NULL.
    const char *bytes = record.data() ? record.data() : "";
    const int bound = storedAsBlob ? sqlite3_bind_blob(m_sqliteVerdict.handle(), 1, bytes, size, SQLITE_STATIC)
                                   : sqlite3_bind_text(m_sqliteVerdict.handle(), 1, bytes, size, SQLITE_STATIC);
    // json_type fails the step on a record that is not JSON at all.
    const bool stepped = bound == SQLITE_OK && m_sqliteVerdict.step() == SQLITE_ROW;
    Verdict verdict = Verdict::unreadable;
    if (stepped)
        verdict = m_sqliteVerdict.utf8(0) != "object" ? Verdict::notAnObject
            : m_sqliteVerdict.utf8(1) == "object"    ? Verdict::message
                                                     : Verdict::noMessage;
    // The record is bound without a copy: let go of it before it may go away.
    m_sqliteVerdict.reset();
    sqlite3_clear_bindings(m_sqliteVerdict.handle());
    return verdict;
}
