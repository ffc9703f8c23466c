/*
 * Holds the catalogue screen's state over the conversation archive: the loaded entries, their
 * cleanup states from MNCleanupStore, a provider filter, title and message search, paging, a
 * cleanup selection and permanent deletion. reload reads the deletion registry first, then the
 * catalogue, drops deleted rows and publishes the result. While an import holds the archive, it
 * waits on MNImportWatch and reloads when that ends. appearWithFirstRows can publish only a first
 * slice, with counts taken from the whole archive; operations that need every row call
 * completeRead first to swap in the full read. Filtered indexes are cached until invalidateFilter
 * drops them.
 */
#include "catalog/MnemoraRealCatalogState.h"

#include "archive/MNArchiveRecovery.h"
#include "archive/MNCleanupStore.h"
#include "archive/MNImportWatch.h"
#include "archive/MNMessageSearchIndexer.h"
#include "archive/MNRealCatalogReader.h"
#include "archive/MNRealContentSearch.h"
#include "core/MNText.h"
#include "platform/MNBackground.h"
#include "platform/MNDataPaths.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// The failure code reload's fail path stores when the archive cannot be read.
const QString MnemoraRealCatalogState::catalogUnreadable = u"catalog_unreadable"_s;

namespace {

// Id prefixes that tell providers apart. allProviders is also the filter value that turns provider
// filtering off, and it is the first entry of providerFilters.
const QString claudePrefix = u"mn:claude:"_s;
const QString geminiPrefix = u"mn:gemini:"_s;
const QString allProviders = u"all"_s;

// Fills every service left empty with a default that works on archivePath, so a caller can pass
// only the services it replaces. The default content search turns a failed find into nullopt,
// which applySearchOutcome treats as a failed search.
MnemoraRealCatalogState::Services completed(MnemoraRealCatalogState::Services services,
                                            const QString &archivePath)
{
    if (!services.contentSearch) {
        services.contentSearch = [archivePath](const QString &query) -> std::optional<QSet<QString>> {
            auto found = MNRealContentSearch::find(query, archivePath);
            if (!found)
                return std::nullopt;
            return std::move(found).value();
        };
    }
    if (!services.registry) {
        services.registry = [](const QString &path) { return MNPermanentDeleteEngine::deletedIDs(path); };
    }
    if (!services.searchIndexRefresh)
        services.searchIndexRefresh = [](const QString &path) { MNMessageSearchIndexer::refresh(path); };
    return services;
}

// Drops entries whose id is in the deletion registry. An empty set returns the rows without a pass
// over them.
QList<MNRealEntry> withoutDeleted(QList<MNRealEntry> rows, const QSet<QString> &deleted)
{
    if (!deleted.isEmpty())
        rows.removeIf([&deleted](const MNRealEntry &entry) { return deleted.contains(entry.id); });
    return rows;
}

} // namespace

MnemoraRealCatalogState::Paths MnemoraRealCatalogState::Paths::standard()
{
    return {MNDataPaths::archiveDatabasePath(), MNDataPaths::cleanupDatabasePath()};
}

MnemoraRealCatalogState::MnemoraRealCatalogState(MnemoraLanguage language, bool cleanupEnabled,
                                                 int reloadToken, QObject *parent)
    : MnemoraRealCatalogState(language, cleanupEnabled, reloadToken, Paths::standard(), {}, parent)
{
}

MnemoraRealCatalogState::MnemoraRealCatalogState(MnemoraLanguage language, bool cleanupEnabled,
                                                 int reloadToken, const Paths &paths,
                                                 Services services, QObject *parent)
    : QObject(parent)
    , m_language(language)
    , m_cleanupEnabled(cleanupEnabled)
    , m_reloadToken(reloadToken)
    , m_paths(paths)
    , m_services(completed(std::move(services), paths.archive))
    , m_importWatch(new MNImportWatch(this))
    // Read (and on a first start created) when the screen appears, before the
    // catalogue: a window's first frame comes before both.
    , m_cleanup(new MNCleanupStore(paths.cleanup, MNCleanupStore::FirstRead::atFirstRefresh, this))
    , m_providerFilter(allProviders)
{
    // An ended import reloads the catalogue; this is how the wait started by waitForImport
    // finishes.
    connect(m_importWatch, &MNImportWatch::ended, this, &MnemoraRealCatalogState::reload);
    // A change of cleanup states first completes a partial read, because its counts were taken
    // from the old states, then rebuilds the filter.
    connect(m_cleanup, &MNCleanupStore::statesChanged, this, [this] {
        completeRead();
        invalidateFilter();
        emit cleanupChanged();
    });
    connect(m_cleanup, &MNCleanupStore::errorChanged, this, &MnemoraRealCatalogState::cleanupChanged);
}

MnemoraRealCatalogState::~MnemoraRealCatalogState() = default;

// Any id without one of the two known prefixes counts as the third provider.
QString MnemoraRealCatalogState::providerOf(const QString &conversationId)
{
    if (conversationId.startsWith(claudePrefix))
        return u"claude"_s;
    if (conversationId.startsWith(geminiPrefix))
        return u"gemini"_s;
    return u"chatgpt"_s;
}

QString MnemoraRealCatalogState::providerBadge(const QString &conversationId)
{
    if (conversationId.startsWith(claudePrefix))
        return u"Claude"_s;
    if (conversationId.startsWith(geminiPrefix))
        return u"Gemini"_s;
    return u"ChatGPT"_s;
}

const QStringList &MnemoraRealCatalogState::providerFilters()
{
    static const QStringList filters{allProviders, u"chatgpt"_s, u"claude"_s, u"gemini"_s};
    return filters;
}

void MnemoraRealCatalogState::setLanguage(MnemoraLanguage language)
{
    if (m_language == language)
        return;
    m_language = language;
    emit languageChanged();
}

// A new token re-reads the cleanup states, drops any search and reloads the catalogue, in that
// order, so the rebuilt filter sees fresh states and no old message matches.
void MnemoraRealCatalogState::setReloadToken(int token)
{
    if (m_reloadToken == token)
        return;
    m_reloadToken = token;
    m_cleanup->refresh();
    clearRealSearch();
    reload();
}

void MnemoraRealCatalogState::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    emit expandedChanged();
}

void MnemoraRealCatalogState::setSearch(const QString &text)
{
    if (m_search == text)
        return;
    m_search = text;
    emit searchChanged();
}

// Returns an empty string when no search error is set.
QString MnemoraRealCatalogState::searchErrorText() const
{
    if (!m_searchError)
        return {};
    const bool pl = m_language.isPL();
    switch (*m_searchError) {
    case SearchError::tooLong:
        return MNText{u"Maksymalna długość zapytania: 100 znaków.", u"Maximum query length: 100 characters."}.in(pl);
    case SearchError::searchFailed:
        return MNText{u"Nie udało się przeszukać bazy wiadomości.", u"Could not search message database."}.in(pl);
    case SearchError::importRunning:
        return MNText{u"Trwa import rozmów. Wyszukaj ponownie, gdy się zakończy.",
                      u"An import is running. Search again when it finishes."}.in(pl);
    }
    return {};
}

QString MnemoraRealCatalogState::importRunningText() const
{
    return MNText{u"Trwa import rozmów. Katalog odświeży się sam, gdy import się zakończy.",
                  u"An import is running. The catalogue will reload by itself when it finishes."}.in(m_language.isPL());
}

// Switching modes completes a partial read first, because the partial counts and filtered total
// were fixed for the mode at read time. The cleanup selection is cleared so ids picked in one view
// cannot be acted on in another, and paging restarts. The filter depends on the mode only when
// cleanup is enabled.
void MnemoraRealCatalogState::setCleanupMode(MNCleanupMode mode)
{
    if (m_cleanupMode == mode)
        return;
    completeRead();
    m_cleanupMode = mode;
    clearSelection();
    if (m_cleanupEnabled)
        invalidateFilter();
    setVisibleLimit(pageSize);
    emit cleanupChanged();
}

// Does nothing when the id's membership already matches, so selectionChanged fires only on a real
// change.
void MnemoraRealCatalogState::setSelectedForCleanup(const QString &id, bool selected)
{
    if (selected == m_selectedForCleanup.contains(id))
        return;
    if (selected)
        m_selectedForCleanup.insert(id);
    else
        m_selectedForCleanup.remove(id);
    emit selectionChanged();
}

void MnemoraRealCatalogState::setConfirmTrash(bool shown)
{
    if (m_confirmTrash == shown)
        return;
    m_confirmTrash = shown;
    emit cleanupChanged();
}

void MnemoraRealCatalogState::setConfirmPermanentDelete(bool shown)
{
    if (m_confirmPermanentDelete == shown)
        return;
    m_confirmPermanentDelete = shown;
    emit cleanupChanged();
}

QString MnemoraRealCatalogState::permanentDeleteFeedbackText() const
{
    if (!m_feedback)
        return {};
    const bool pl = m_language.isPL();
    switch (m_feedback->kind) {
    case DeleteFeedback::Kind::removed:
        return MNText{u"Usunięto %1 pozycji z katalogu; z bazy: %2 rozmów i %3 węzłów. Oryginalny ZIP pozostaje.",
                      u"Removed %1 entries; deleted %2 conversations and %3 nodes. Original ZIP remains."}
            .in(pl)
            .arg(m_feedback->entries)
            .arg(m_feedback->conversations)
            .arg(m_feedback->nodes);
    case DeleteFeedback::Kind::notConfirmed:
        return MNText{u"Nie potwierdzono usunięcia. Sprawdź bazę przed ponowną próbą.",
                      u"Deletion not confirmed. Inspect database before retrying."}.in(pl);
    case DeleteFeedback::Kind::registryIncomplete:
        return MNText{u"Nie potwierdzono pełnego rejestru usunięć.", u"Deletion registry verification failed."}.in(pl);
    case DeleteFeedback::Kind::importRunning:
        return MNText{u"Trwa import rozmów. Usuń ponownie, gdy import się zakończy.",
                      u"An import is running. Delete again when it finishes."}.in(pl);
    }
    return {};
}

// Compares ids only, so picking an entry with the same id but changed fields keeps the old copy.
void MnemoraRealCatalogState::selectConversation(const MNRealEntry &entry)
{
    if (m_selectedConversation && m_selectedConversation->id == entry.id)
        return;
    m_selectedConversation = entry;
    emit conversationChanged();
}

// Same order as setCleanupMode: complete a partial read, clear the cleanup selection, rebuild the
// filter and restart paging.
void MnemoraRealCatalogState::setProviderFilter(const QString &filter)
{
    if (m_providerFilter == filter)
        return;
    completeRead();
    m_providerFilter = filter;
    clearSelection();
    invalidateFilter();
    setVisibleLimit(pageSize);
}

MNCleanupMode MnemoraRealCatalogState::stateOf(const QString &id) const
{
    return m_cleanup->state(id);
}

// Builds and caches the indexes of entries that pass three tests. The cleanup state must equal the
// wanted mode: active when cleanup is off, and ids missing from the store count as active. The
// provider must match unless the filter is all. With an applied query, the title must match or a
// message search must have matched the id. For example, in hidden mode with filter all, only
// entries stored as hidden remain.
const QList<qsizetype> &MnemoraRealCatalogState::filteredIndexes() const
{
    if (m_filtered)
        return *m_filtered;
    const MNCleanupMode wanted = m_cleanupEnabled ? m_cleanupMode : MNCleanupMode::active;
    const bool anyProvider = m_providerFilter == allProviders;
    const QString query = MNRealContentSearch::normalized(m_appliedQuery);
    const auto &states = m_cleanup->states();
    QList<qsizetype> rows;
    rows.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const MNRealEntry &entry = m_entries.at(i);
        if (states.value(entry.id, MNCleanupMode::active) != wanted)
            continue;
        if (!anyProvider && providerOf(entry.id) != m_providerFilter)
            continue;
        if (!query.isEmpty() && !MNRealContentSearch::matches(entry.title, query)
            && !m_messageMatches.contains(entry.id))
            continue;
        rows.append(i);
    }
    m_filtered = std::move(rows);
    return *m_filtered;
}

// Casts away const because a partial read has to be completed before the full list exists. Calling
// this on a partial state therefore runs a full reload and emits its signals.
QList<MNRealEntry> MnemoraRealCatalogState::filtered() const
{
    const_cast<MnemoraRealCatalogState *>(this)->completeRead();
    QList<MNRealEntry> rows;
    for (qsizetype index : filteredIndexes())
        rows.append(m_entries.at(index));
    return rows;
}

// During a partial read the counts come from the first-rows read, which covered the whole archive.
// Otherwise they are tallied over the loaded entries, which already exclude deleted ids.
MnemoraRealCatalogState::Counts MnemoraRealCatalogState::counts() const
{
    if (m_partial)
        return m_partial->counts;
    Counts counts;
    const auto &states = m_cleanup->states();
    for (const MNRealEntry &entry : m_entries) {
        switch (states.value(entry.id, MNCleanupMode::active)) {
        case MNCleanupMode::active: ++counts.active; break;
        case MNCleanupMode::hidden: ++counts.hidden; break;
        case MNCleanupMode::trash: ++counts.trash; break;
        }
    }
    return counts;
}

void MnemoraRealCatalogState::invalidateFilter()
{
    m_filtered.reset();
    emit listChanged();
}

void MnemoraRealCatalogState::setVisibleLimit(int limit)
{
    if (m_visibleLimit == limit)
        return;
    m_visibleLimit = limit;
    emit listChanged();
}

void MnemoraRealCatalogState::clearSelection()
{
    if (m_selectedForCleanup.isEmpty())
        return;
    m_selectedForCleanup.clear();
    emit selectionChanged();
}

// Re-reads the cleanup states every time, but loads the catalogue only while it is not loaded,
// that is on first appearance or after a failed read.
void MnemoraRealCatalogState::appear()
{
    m_cleanup->refresh();
    if (!m_loaded)
        reload();
}

// Tries the quick first-rows read and falls back to the full reload when it declines.
void MnemoraRealCatalogState::appearWithFirstRows()
{
    m_cleanup->refresh();
    if (!m_loaded && !readFirstRows())
        reload();
}

bool MnemoraRealCatalogState::readFirstRows()
{
    // Declines unless nothing is loaded, no provider filter or applied query is in force, and the
    // archive exists, because the partial counts describe the unfiltered catalogue.
    if (m_partial || !m_entries.isEmpty() || m_providerFilter != allProviders || !m_appliedQuery.isEmpty()
        || !MNRealCatalogReader::archiveExists(m_paths.archive))
        return false;
    // Any failure here is left to the whole read, which reports it as always.
    const auto registry = m_services.registry(m_paths.archive);
    if (!registry)
        return false;
    const QSet<QString> &deleted = registry.value();
    const auto &states = m_cleanup->states();
    // The counts need to know which deleted, hidden and trashed ids the
    // archive holds. The archive compares bytes where the whole read compares
    // decoded texts; they agree except on ids that decoded with a replacement.
    QSet<QString> probed = deleted;
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        if (it.value() != MNCleanupMode::active)
            probed.insert(it.key());
    }
    // With more than 10,000 probed ids, the first-rows read is skipped in favour of the full read.
    constexpr qsizetype maxProbed = 10'000;
    if (probed.size() > maxProbed)
        return false;
    for (const QString &id : std::as_const(probed)) {
        // An id holding a replacement character could be compared differently by bytes than by
        // decoded text, so any such id sends the whole load to the full read.
        if (id.contains(QChar::ReplacementCharacter))
            return false;
    }
    auto first = MNRealCatalogReader::loadFirst(m_paths.archive, firstRowsLimit, probed);
    // A short catalogue is read whole at once.
    if (!first || first->entries.size() < firstRowsLimit)
        return false;

    PartialRead partial;
    qsizetype deletedPresent = 0;
    // Tallies which probed ids are present. Deleted ones are subtracted from the total, hidden and
    // trashed ones are counted, and active is whatever remains. For example, 5,000 rows with 20
    // deleted, 30 hidden and 10 trashed ids present give loaded 4,980 and active 4,940.
    for (const QString &id : std::as_const(first->presentIds)) {
        if (deleted.contains(id)) {
            ++deletedPresent;
            continue;
        }
        switch (states.value(id, MNCleanupMode::active)) {
        case MNCleanupMode::active: break;
        case MNCleanupMode::hidden: ++partial.counts.hidden; break;
        case MNCleanupMode::trash: ++partial.counts.trash; break;
        }
    }
    partial.loaded = qsizetype(first->totalRows) - deletedPresent;
    partial.counts.active = partial.loaded - partial.counts.hidden - partial.counts.trash;
    // The number of rows the current mode would list, which bounds the check below.
    switch (m_cleanupEnabled ? m_cleanupMode : MNCleanupMode::active) {
    case MNCleanupMode::active: partial.filtered = partial.counts.active; break;
    case MNCleanupMode::hidden: partial.filtered = partial.counts.hidden; break;
    case MNCleanupMode::trash: partial.filtered = partial.counts.trash; break;
    }

    m_entries = withoutDeleted(std::move(first->entries), deleted);
    m_filtered.reset();
    // The first page must be the whole read's first page.
    if (partial.counts.active < 0 || filteredIndexes().size() < qMin<qsizetype>(pageSize, partial.filtered)) {
        m_entries.clear();
        m_filtered.reset();
        return false;
    }
    m_partial = partial;
    publishRead();
    return true;
}

// Replaces a partial read with the full one and otherwise does nothing, so callers can call it
// unconditionally.
void MnemoraRealCatalogState::completeRead()
{
    if (m_partial)
        reload();
}

// A missing archive publishes an empty catalogue instead of a failure. When a registry or
// catalogue read is blocked by a running import, the state waits instead of failing. Any other
// failure clears the entries and sets catalogUnreadable. After a successful load the message
// search index is refreshed.
void MnemoraRealCatalogState::reload()
{
    if (m_partial) {
        // Whatever the whole read meets, it meets it as the first read would.
        m_partial.reset();
        m_entries.clear();
        m_loaded = false;
        m_filtered.reset();
    }
    // The fail path also stops any import wait, so a later ended signal cannot reload over the
    // failure.
    const auto fail = [this] {
        m_entries.clear();
        m_loaded = false;
        m_failure = catalogUnreadable;
        m_importRunning = false;
        m_importWatch->stop();
        invalidateFilter();
        emit catalogChanged();
    };
    if (!MNRealCatalogReader::archiveExists(m_paths.archive)) {
        m_entries.clear();
    } else {
        // The registry first: a catalogue read without it could list deleted rows.
        const auto registry = m_services.registry(m_paths.archive);
        if (!registry) {
            if (registry.failure() == MNPermanentDeleteEngine::Failure::importRunning)
                return waitForImport();
            return fail();
        }
        auto catalogue = MNRealCatalogReader::load(m_paths.archive);
        if (!catalogue) {
            if (catalogue.failure() == MNRealCatalogReader::Failure::importRunning)
                return waitForImport();
            return fail();
        }
        m_entries = withoutDeleted(std::move(catalogue).value(), registry.value());
        m_services.searchIndexRefresh(m_paths.archive);
    }
    publishRead();
}

// Marks the catalogue loaded, clears the failure and the import wait, resets paging to the first
// page and drops the cached filter before announcing the change.
void MnemoraRealCatalogState::publishRead()
{
    m_loaded = true;
    m_failure.reset();
    m_importRunning = false;
    m_importWatch->stop();
    m_visibleLimit = pageSize;
    invalidateFilter();
    emit catalogChanged();
}

// Keeps whatever entries are loaded and watches the archive until MNImportWatch::ended triggers
// reload.
void MnemoraRealCatalogState::waitForImport()
{
    m_importRunning = true;
    m_importWatch->watch(m_paths.archive);
    emit catalogChanged();
}

void MnemoraRealCatalogState::clearRealSearch()
{
    completeRead();
    // Bumping the generation makes a search still running in the background discard its outcome.
    ++m_searchGeneration;
    m_search.clear();
    m_appliedQuery.clear();
    m_messageMatches.clear();
    m_searchingMessages = false;
    m_searchError.reset();
    m_visibleLimit = pageSize;
    invalidateFilter();
    emit searchChanged();
}

// A query that is empty after trimming clears the search. An over-long query sets tooLong without
// starting any work. Otherwise the content service runs through MNBackground with copies of the
// service and the query, and its outcome is applied only if no newer search or clear has bumped
// the generation since.
void MnemoraRealCatalogState::runRealSearch()
{
    completeRead();
    const QString query = m_search.trimmed();
    if (query.isEmpty()) {
        clearRealSearch();
        return;
    }
    if (MNRealContentSearch::queryLength(query) > MNRealContentSearch::maxQueryLength) {
        m_searchError = SearchError::tooLong;
        emit searchChanged();
        return;
    }
    const int generation = ++m_searchGeneration;
    m_searchingMessages = true;
    m_searchError.reset();
    emit searchChanged();
    MNBackground::run(
        this, MNBackground::Priority::UserInitiated,
        [search = m_services.contentSearch, query] { return search(query); },
        [this, generation, query](std::optional<QSet<QString>> outcome) {
            applySearchOutcome(generation, query, outcome);
        });
}

// Stale outcomes are dropped. A result replaces the message matches and the applied query, which
// is what the title test uses instead of the typed text, and restarts paging. nullopt becomes
// importRunning when the archive reports an import, and searchFailed otherwise, leaving the
// previous applied query in force.
void MnemoraRealCatalogState::applySearchOutcome(int generation, const QString &query,
                                                 const std::optional<QSet<QString>> &outcome)
{
    if (generation != m_searchGeneration)
        return;
    m_searchingMessages = false;
    if (outcome) {
        m_messageMatches = *outcome;
        m_appliedQuery = query;
        m_visibleLimit = pageSize;
        invalidateFilter();
    } else {
        m_searchError = MNArchiveRecovery::importRunning(m_paths.archive) ? SearchError::importRunning
                                                                          : SearchError::searchFailed;
    }
    emit searchChanged();
}

// Raises the limit by pageSize only while offersMore holds.
void MnemoraRealCatalogState::showMore()
{
    completeRead();
    if (offersMore())
        setVisibleLimit(m_visibleLimit + pageSize);
}

// Adds the id of every filtered entry, not just those on the visible pages, and signals only if
// the set grew.
void MnemoraRealCatalogState::selectResults()
{
    completeRead();
    const qsizetype before = m_selectedForCleanup.size();
    for (qsizetype index : filteredIndexes())
        m_selectedForCleanup.insert(m_entries.at(index).id);
    if (m_selectedForCleanup.size() != before)
        emit selectionChanged();
}

void MnemoraRealCatalogState::deselect()
{
    clearSelection();
}

// Only selected ids still present in the loaded entries go to the store. The selection and paging
// are reset only when the store accepts the change.
void MnemoraRealCatalogState::applyCleanup(MNCleanupMode mode)
{
    completeRead();
    QSet<QString> ids;
    for (const MNRealEntry &entry : std::as_const(m_entries)) {
        if (m_selectedForCleanup.contains(entry.id))
            ids.insert(entry.id);
    }
    if (!m_cleanup->apply(ids, mode))
        return;
    clearSelection();
    setVisibleLimit(pageSize);
}

// Deletes only the selected entries that are in the trash. After the purge, the registry is read
// again to verify it. An import blocking either step reports importRunning, and any other failure
// reports notConfirmed.
void MnemoraRealCatalogState::permanentlyDeleteSelected()
{
    completeRead();
    QSet<QString> ids;
    for (const MNRealEntry &entry : std::as_const(m_entries)) {
        if (m_selectedForCleanup.contains(entry.id) && stateOf(entry.id) == MNCleanupMode::trash)
            ids.insert(entry.id);
    }
    if (ids.isEmpty())
        return;

    const auto removed = MNPermanentDeleteEngine::purge(ids, true, m_paths.archive);
    // When the purge failed, its failure is carried into registry, so the importRunning check also
    // covers the purge's own failure.
    const auto registry = removed ? m_services.registry(m_paths.archive)
                                  : MNExpected<QSet<QString>, MNPermanentDeleteEngine::Failure>(removed.failure());
    if (!registry && registry.failure() == MNPermanentDeleteEngine::Failure::importRunning) {
        // Nothing is known to be wrong with the archive: an import holds it.
        setFeedback({DeleteFeedback::Kind::importRunning});
        return;
    }
    if (!removed || !registry) {
        setFeedback({DeleteFeedback::Kind::notConfirmed});
        return;
    }
    // The conversation open in the detail pane is gone from the archive with its
    // links to attachments: its workspace, gallery included, goes with it.
    if (m_selectedConversation && ids.contains(m_selectedConversation->id)) {
        m_selectedConversation.reset();
        emit conversationChanged();
    }
    // The delete counts as verified only if every purged id now appears in the registry. Then the
    // selection and search are cleared, the catalogue and cleanup states are re-read, and the
    // counts are reported. Otherwise the catalogue is still re-read, but the selection is kept.
    const bool verified = std::all_of(ids.cbegin(), ids.cend(),
                                      [&registry](const QString &id) { return registry->contains(id); });
    if (verified) {
        clearSelection();
        clearRealSearch();
        reload();
        m_cleanup->refresh();
        setFeedback({DeleteFeedback::Kind::removed, ids.size(), removed->conversations, removed->nodes});
    } else {
        clearRealSearch();
        reload();
        setFeedback({DeleteFeedback::Kind::registryIncomplete});
    }
}

// Replaces any earlier feedback; permanentDeleteFeedbackText renders it for the current language.
void MnemoraRealCatalogState::setFeedback(DeleteFeedback feedback)
{
    m_feedback = feedback;
    emit cleanupChanged();
}
