/*
 * Opens a write transaction with "BEGIN IMMEDIATE" at construction and records in m_active whether
 * it is open. commit() clears it on success, and otherwise a rollback runs at most once.
 */
#include "core/MNSqliteTransaction.h"

#include "core/MNSqliteConnection.h"

MNSqliteTransaction::MNSqliteTransaction(MNSqliteConnection &connection)
    : m_connection(connection)
{
    m_active = m_connection.exec("BEGIN IMMEDIATE");
}

MNSqliteTransaction::~MNSqliteTransaction()
{
    rollback();
}

bool MNSqliteTransaction::commit()
{
    if (!m_active)
        return false;
    // A failed COMMIT can leave the transaction open, so it is rolled back here.
    if (!m_connection.exec("COMMIT")) {
        rollback();
        return false;
    }
    m_active = false;
    return true;
}

void MNSqliteTransaction::rollback()
{
    if (m_active) {
        m_connection.exec("ROLLBACK");
        m_active = false;
    }
}
