#include "archive/MNWarmArchive.h"

#include "core/MNSqliteConnection.h"
#include "core/MNSqliteStatement.h"

#include <QByteArray>

#include <list>
#include <utility>

namespace {

struct MNWarmArchiveState
{
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    MNSqliteConnection db;
    // Declared after the connection, so they are finalised before it closes; a
    // list, so a statement stays where it is while others are added.
    std::list<std::pair<QByteArray, MNSqliteStatement>> statements;
    qint64 opened = 0;

    void close()
    {
        statements.clear();
        db.close();
        path.clear();
    }
};

MNWarmArchiveState &warmArchiveState()
{
    thread_local MNWarmArchiveState state;
    return state;
}

} // namespace

MNWarmArchive::Lease::Lease(Lease &&other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)), m_discard(other.m_discard)
{
}

MNWarmArchive::Lease::~Lease()
{
    if (!m_statement)
        return;
    m_statement->reset();
    m_statement->clearBindings();
    if (m_discard)
        MNWarmArchive::close();
}

MNExpected<MNWarmArchive::Lease, MNWarmArchive::Refusal> MNWarmArchive::statement(const QString &databasePath,
                                                                                 const char *sql)
{
    const auto checked = MNArchiveOpening::checkForQuery(databasePath);
    MNWarmArchiveState &state = warmArchiveState();
    if (!checked) {
        state.close();
        return checked.failure();
    }
    // The attributes were read before the open: a file put in place between the
    // two is taken for another one at the next read, and opened again then.
    const MNFileAttributes &file = checked.value();
    if (!state.db.isValid() || state.path != databasePath || state.device != file.device
        || state.inode != file.inode) {
        state.close();
        MNSqliteConnection db = MNSqliteConnection::openQueryOnly(databasePath);
        ++state.opened;
        if (!db.isValid()
            || !db.exec(QByteArray("PRAGMA cache_size=-" + QByteArray::number(pageCacheKiB)).constData()))
            return MNArchiveOpening::failedRead(databasePath);
        state.db = std::move(db);
        state.path = databasePath;
        state.device = file.device;
        state.inode = file.inode;
    }

    const QByteArrayView wanted(sql);
    for (auto &[text, prepared] : state.statements) {
        if (text == wanted)
            return Lease(&prepared);
    }
    MNSqliteStatement prepared = state.db.prepare(sql);
    if (!prepared.isValid())
        return MNArchiveOpening::failedRead(databasePath);
    state.statements.emplace_back(QByteArray(sql), std::move(prepared));
    return Lease(&state.statements.back().second);
}

qint64 MNWarmArchive::connectionsOpened()
{
    return warmArchiveState().opened;
}

void MNWarmArchive::close()
{
    warmArchiveState().close();
}
