#pragma once

class MNSqliteConnection;

// A write transaction taken with "BEGIN IMMEDIATE" (the write lock before the
// first change). Unless commit() succeeds, the destructor runs "ROLLBACK", so a
// failed statement, a failed COMMIT and an early return all leave nothing behind.
class MNSqliteTransaction
{
public:
    explicit MNSqliteTransaction(MNSqliteConnection &connection);
    MNSqliteTransaction(const MNSqliteTransaction &) = delete;
    MNSqliteTransaction &operator=(const MNSqliteTransaction &) = delete;
    ~MNSqliteTransaction();

    // False when "BEGIN IMMEDIATE" failed; nothing is rolled back then.
    bool isActive() const { return m_active; }
    bool commit();
    void rollback();

private:
    MNSqliteConnection &m_connection;
    bool m_active = false;
};
