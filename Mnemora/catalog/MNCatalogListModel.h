#pragma once

#include <QAbstractListModel>
#include <QStringList>

class MnemoraRealCatalogState;

// The rows the catalogue lists: the first visibleLimit filtered conversations,
// then one "More" row while more are offered. A snapshot of the state, brought up
// to date after each whole change (queued), so a long list is never rebuilt
// mid-change; growing the list inserts rows and keeps the scroll position.
class MNCatalogListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        BadgeRole,        // "ChatGPT", "Claude" or "Gemini"
        InfoRole,         // the rest of the information line, in the screen's language
        CurrentRole,      // the conversation shown in the detail pane
        MoreRole,         // the "More" row
    };

    explicit MNCatalogListModel(MnemoraRealCatalogState &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    bool hasMoreRow() const { return m_hasMore; }
    int conversationRows() const { return int(m_ids.size()); }
    QString idAt(int row) const { return m_ids.value(row); }
    // Brings the snapshot up to date now.
    void sync();

signals:
    void moreRowChanged();

private:
    void scheduleSync();

    MnemoraRealCatalogState &m_state;
    QStringList m_ids;
    bool m_hasMore = false;
    bool m_syncPending = false;
};
