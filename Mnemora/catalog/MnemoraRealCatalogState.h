#pragma once

#include "archive/MNCleanupMode.h"
#include "archive/MNPermanentDeleteEngine.h"
#include "archive/MNRealEntry.h"
#include "core/MNExpected.h"
#include "core/MnemoraLanguage.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class MNCleanupStore;
class MNImportWatch;

// State and behaviour of the catalogue screen: the loaded catalogue without the
// deletion registry, the provider and cleanup-state filters, the title and
// message search, paging, the selections and the cleanup actions with the
// permanent deletion. No widgets; everything runs on the main thread except the
// message search, which runs on a background queue with its own connection and
// whose outcome is applied only while its generation is still the newest.
class MnemoraRealCatalogState : public QObject
{
    Q_OBJECT
public:
    static constexpr int pageSize = 60;
    static const QString catalogUnreadable;  // the failure code of a load that failed

    // The message search as the screen runs it: a set of ids, or none on any
    // failure. Called on a worker thread with a copy of the query.
    using ContentSearch = std::function<std::optional<QSet<QString>>(const QString &query)>;
    using RegistryReader =
        std::function<MNExpected<QSet<QString>, MNPermanentDeleteEngine::Failure>(const QString &archivePath)>;

    // Where the screen reads and writes; the program's data folder by default.
    struct Paths
    {
        QString archive;
        QString cleanup;
        static Paths standard();
    };
    // The archive operations the screen calls; the real ones when left empty.
    struct Services
    {
        ContentSearch contentSearch;
        RegistryReader registry;
        // Asked after every catalogue read of an existing archive to bring the
        // message-search index up to date in the background.
        std::function<void(const QString &archivePath)> searchIndexRefresh;
    };

    enum class SearchError { tooLong, searchFailed, importRunning };

    // The result line of the last permanent deletion that reached the engine.
    struct DeleteFeedback
    {
        enum class Kind { removed, notConfirmed, registryIncomplete, importRunning };
        Kind kind = Kind::removed;
        qint64 entries = 0;
        qint64 conversations = 0;
        qint64 nodes = 0;
        friend bool operator==(const DeleteFeedback &, const DeleteFeedback &) = default;
    };

    struct Counts
    {
        qint64 active = 0;
        qint64 hidden = 0;
        qint64 trash = 0;
        friend bool operator==(const Counts &, const Counts &) = default;
    };

    MnemoraRealCatalogState(MnemoraLanguage language, bool cleanupEnabled, int reloadToken,
                            QObject *parent = nullptr);
    MnemoraRealCatalogState(MnemoraLanguage language, bool cleanupEnabled, int reloadToken,
                            const Paths &paths, Services services, QObject *parent = nullptr);
    ~MnemoraRealCatalogState() override;

    // "claude" for "mn:claude:…", "gemini" for "mn:gemini:…", else "chatgpt".
    static QString providerOf(const QString &conversationId);
    // The row badge: "Claude", "Gemini" or "ChatGPT".
    static QString providerBadge(const QString &conversationId);
    static const QStringList &providerFilters();  // "all", "chatgpt", "claude", "gemini"

    // Inputs. The screen's builder may change the language and the reload token
    // at run time; a new token reloads.
    MnemoraLanguage language() const { return m_language; }
    void setLanguage(MnemoraLanguage language);
    bool cleanupEnabled() const { return m_cleanupEnabled; }
    int reloadToken() const { return m_reloadToken; }
    void setReloadToken(int token);
    const Paths &paths() const { return m_paths; }

    // View state.
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    const QList<MNRealEntry> &entries() const { return m_entries; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &failure() const { return m_failure; }
    // The last reload met a running import: the rows loaded before stay as they
    // were (none before the first load), and the screen reloads by itself once
    // the import has ended.
    bool importRunning() const { return m_importRunning; }
    QString importRunningText() const;
    const QString &search() const { return m_search; }
    void setSearch(const QString &text);
    const QString &appliedQuery() const { return m_appliedQuery; }
    const QSet<QString> &messageMatches() const { return m_messageMatches; }
    bool searchingMessages() const { return m_searchingMessages; }
    int searchGeneration() const { return m_searchGeneration; }
    const std::optional<SearchError> &searchError() const { return m_searchError; }
    QString searchErrorText() const;
    int visibleLimit() const { return m_visibleLimit; }
    MNCleanupStore &cleanup() const { return *m_cleanup; }
    MNCleanupMode cleanupMode() const { return m_cleanupMode; }
    void setCleanupMode(MNCleanupMode mode);
    const QSet<QString> &selectedForCleanup() const { return m_selectedForCleanup; }
    bool isSelectedForCleanup(const QString &id) const { return m_selectedForCleanup.contains(id); }
    void setSelectedForCleanup(const QString &id, bool selected);
    bool confirmTrash() const { return m_confirmTrash; }
    void setConfirmTrash(bool shown);
    bool confirmPermanentDelete() const { return m_confirmPermanentDelete; }
    void setConfirmPermanentDelete(bool shown);
    const std::optional<DeleteFeedback> &permanentDeleteFeedback() const { return m_feedback; }
    QString permanentDeleteFeedbackText() const;
    // The conversation open in the detail pane. Filters, searches, hiding and
    // trashing leave it; its permanent deletion closes it.
    const std::optional<MNRealEntry> &selectedConversation() const { return m_selectedConversation; }
    // A copy of the row's value; the same id again changes nothing.
    void selectConversation(const MNRealEntry &entry);
    const QString &providerFilter() const { return m_providerFilter; }
    void setProviderFilter(const QString &filter);

    // The rows that pass the filters, in catalogue order; kept until an input of
    // the filter changes, so reading it costs nothing.
    QList<MNRealEntry> filtered() const;
    qsizetype filteredCount() const { return m_partial ? m_partial->filtered : filteredIndexes().size(); }
    const MNRealEntry &filteredEntry(qsizetype row) const { return m_entries.at(filteredIndexes().at(row)); }
    // The first visibleLimit rows of filtered.
    qsizetype visibleCount() const { return qMin<qsizetype>(m_visibleLimit, filteredCount()); }
    bool offersMore() const { return m_visibleLimit < filteredCount(); }
    // Over all loaded entries.
    Counts counts() const;
    // The catalogue's rows: entries' size, or during a partial read what the
    // whole read will load.
    qsizetype loadedCount() const { return m_partial ? m_partial->loaded : m_entries.size(); }

    // A partial read holds only the catalogue's first rows, and exact counts:
    // everything a screen shows of it (the first page, the counts, the "More"
    // row) is what the whole read will show. Any operation, and reload, reads
    // the whole list first; completeRead() does it alone.
    bool partial() const { return m_partial.has_value(); }
    void completeRead();
    MNCleanupMode stateOf(const QString &id) const;

    // Events and operations.
    void appear();             // the screen comes into view
    // As appear(), but the first read of a large catalogue may be partial, so a
    // screen can draw its first rows before the whole list is read.
    void appearWithFirstRows();
    void reload();
    void clearRealSearch();
    void runRealSearch();
    void showMore();
    void selectResults();
    void deselect();
    void applyCleanup(MNCleanupMode mode);
    void permanentlyDeleteSelected();

signals:
    void catalogChanged();       // entries, loaded, failure, importRunning
    void listChanged();          // filtered or visibleLimit
    void searchChanged();        // search, applied query, progress, error
    void selectionChanged();     // selectedForCleanup
    void conversationChanged();  // selectedConversation
    void cleanupChanged();       // mode, store states and error, feedback, dialog flags
    void languageChanged();
    void expandedChanged();

private:
    struct PartialRead
    {
        qsizetype loaded = 0;
        qsizetype filtered = 0;
        Counts counts;
    };
    static constexpr int firstRowsLimit = 256;

    bool readFirstRows();
    // The rows just read are the catalogue now.
    void publishRead();
    const QList<qsizetype> &filteredIndexes() const;
    void invalidateFilter();
    void setVisibleLimit(int limit);
    void clearSelection();
    void applySearchOutcome(int generation, const QString &query,
                            const std::optional<QSet<QString>> &outcome);
    void setFeedback(DeleteFeedback feedback);
    void waitForImport();

    MnemoraLanguage m_language;
    bool m_cleanupEnabled;
    int m_reloadToken;
    Paths m_paths;
    Services m_services;

    bool m_expanded = true;
    QList<MNRealEntry> m_entries;
    QString m_search;
    QString m_appliedQuery;
    QSet<QString> m_messageMatches;
    bool m_searchingMessages = false;
    int m_searchGeneration = 0;
    std::optional<SearchError> m_searchError;
    int m_visibleLimit = pageSize;
    bool m_loaded = false;
    std::optional<QString> m_failure;
    bool m_importRunning = false;
    MNImportWatch *m_importWatch;
    MNCleanupStore *m_cleanup;
    MNCleanupMode m_cleanupMode = MNCleanupMode::active;
    QSet<QString> m_selectedForCleanup;
    bool m_confirmTrash = false;
    bool m_confirmPermanentDelete = false;
    std::optional<DeleteFeedback> m_feedback;
    std::optional<MNRealEntry> m_selectedConversation;
    QString m_providerFilter;

    mutable std::optional<QList<qsizetype>> m_filtered;
    std::optional<PartialRead> m_partial;
};
