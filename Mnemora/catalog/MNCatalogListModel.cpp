/*
 * Presents the state's visible filtered entries as list rows, kept as a snapshot of their ids
 * (m_ids), plus a trailing More row while the state offers more. List and catalogue changes
 * schedule one deferred sync for a burst of signals; sync inserts rows when the new list extends
 * the old one and resets the model otherwise. Selection, conversation and language changes only
 * repaint. data reads live entries only where the snapshot still matches the state at that row.
 * Check boxes exist only while cleanup is enabled, and setData passes checks on to the state by
 * id.
 */
#include "catalog/MNCatalogListModel.h"

#include "catalog/MnemoraRealCatalogState.h"
#include "core/MNText.h"
#include "platform/MNBackground.h"
#include "ui/MNTextPieces.h"

using namespace Qt::StringLiterals;

MNCatalogListModel::MNCatalogListModel(MnemoraRealCatalogState &state, QObject *parent)
    : QAbstractListModel(parent), m_state(state)
{
    connect(&m_state, &MnemoraRealCatalogState::listChanged, this, &MNCatalogListModel::scheduleSync);
    connect(&m_state, &MnemoraRealCatalogState::catalogChanged, this, &MNCatalogListModel::scheduleSync);
    // Marks all conversation rows changed without touching the structure; it is skipped when empty
    // because index(-1) would be invalid.
    const auto repaint = [this] {
        if (!m_ids.isEmpty())
            emit dataChanged(index(0), index(int(m_ids.size()) - 1));
    };
    connect(&m_state, &MnemoraRealCatalogState::selectionChanged, this, repaint);
    connect(&m_state, &MnemoraRealCatalogState::conversationChanged, this, repaint);
    connect(&m_state, &MnemoraRealCatalogState::languageChanged, this, repaint);
    // Synchronous once, so the view is filled from the start.
    sync();
}

int MNCatalogListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Example: 60 ids with more offered gives 61 rows, the last being the More row.
    return int(m_ids.size()) + (m_hasMore ? 1 : 0);
}

QVariant MNCatalogListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= rowCount())
        return {};
    // The row just past the last id is the More row; it answers only MoreRole.
    if (row == m_ids.size()) {
        if (role == MoreRole)
            return true;
        return {};
    }
    // The state may have moved on before the queued sync: read it only while
    // the row still holds the conversation the snapshot names.
    const QString &id = m_ids.at(row);
    // If the state has been refiltered so that row 3 now holds another conversation, current is
    // false and the row shows an empty title until the next sync.
    const bool current = row < m_state.filteredCount() && m_state.filteredEntry(row).id == id;
    switch (role) {
    case Qt::DisplayRole:
        return current ? m_state.filteredEntry(row).title : QString();
    case Qt::AccessibleTextRole:
        // Read aloud, a title is cut where no row could show more.
        return current ? MNTextPieces::prefix(m_state.filteredEntry(row).title, MNTextPieces::oneLineCharacters) : QString();
    case IdRole:
        return id;
    case BadgeRole:
        // The badge comes from the id alone, so it stays right even for a stale row.
        return MnemoraRealCatalogState::providerBadge(id);
    case InfoRole: {
        if (!current)
            return QString();
        const MNRealEntry &entry = m_state.filteredEntry(row);
        const bool pl = m_state.language().isPL();
        // Example: an archived entry, not local, with 3 captures and 1 snapshot gives ["Archive",
        // "Captures: 3", "Snapshots: 1"] in English.
        QStringList parts;
        if (entry.archived)
            parts << MNText{u"Archiwum", u"Archive"}.in(pl);
        if (entry.local)
            parts << MNText{u"Katalog lokalny", u"Local catalogue"}.in(pl);
        parts << MNText{u"Przechwycenia: ", u"Captures: "}.in(pl) + QString::number(entry.captures);
        parts << MNText{u"Migawki: ", u"Snapshots: "}.in(pl) + QString::number(entry.snapshots);
        return parts;
    }
    case CurrentRole:
        return m_state.selectedConversation() && m_state.selectedConversation()->id == id;
    case Qt::CheckStateRole:
        // With cleanup off, no check state is returned, so the view draws no check box.
        if (!m_state.cleanupEnabled())
            return {};
        return m_state.isSelectedForCleanup(id) ? Qt::Checked : Qt::Unchecked;
    case MoreRole:
        return false;
    default:
        return {};
    }
}

bool MNCatalogListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int row = index.row();
    // Rejects any other role, the More row and every row while cleanup is off. The check is stored
    // by the snapshot's id, so it targets the conversation the row shows.
    if (role != Qt::CheckStateRole || !m_state.cleanupEnabled() || row < 0 || row >= m_ids.size())
        return false;
    m_state.setSelectedForCleanup(m_ids.at(row), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

Qt::ItemFlags MNCatalogListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    // The More row is enabled but never checkable.
    if (m_state.cleanupEnabled() && index.row() < m_ids.size())
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

void MNCatalogListModel::scheduleSync()
{
    // Coalesces a burst of list and catalogue signals into one deferred sync.
    if (m_syncPending)
        return;
    m_syncPending = true;
    MNBackground::later(this, [this] { sync(); });
}

void MNCatalogListModel::sync()
{
    m_syncPending = false;
    QStringList ids;
    // Only the visible count is listed; offersMore says whether the state holds further entries
    // for the More row.
    const qsizetype count = m_state.visibleCount();
    ids.reserve(count);
    for (qsizetype row = 0; row < count; ++row)
        ids.append(m_state.filteredEntry(row).id);
    const bool more = m_state.offersMore();

    // Example: 60 old ids and 120 new ones whose first 60 are equal. The More row at row 60 is
    // removed, rows 60 to 119 are inserted, and the More row comes back at row 120 if still
    // offered.
    const bool grows = ids.size() > m_ids.size() && ids.mid(0, m_ids.size()) == m_ids;
    if (grows) {
        const bool hadMore = m_hasMore;
        if (hadMore) {
            beginRemoveRows({}, int(m_ids.size()), int(m_ids.size()));
            m_hasMore = false;
            endRemoveRows();
        }
        beginInsertRows({}, int(m_ids.size()), int(ids.size()) - 1);
        m_ids = std::move(ids);
        endInsertRows();
        if (more) {
            beginInsertRows({}, int(m_ids.size()), int(m_ids.size()));
            m_hasMore = true;
            endInsertRows();
        }
        emit moreRowChanged();
    } else if (ids != m_ids || more != m_hasMore) {
        beginResetModel();
        m_ids = std::move(ids);
        m_hasMore = more;
        endResetModel();
        emit moreRowChanged();
    } else if (!m_ids.isEmpty()) {
        // Same rows; titles or states may still differ after a reload.
        emit dataChanged(index(0), index(int(m_ids.size()) - 1));
    }
}
