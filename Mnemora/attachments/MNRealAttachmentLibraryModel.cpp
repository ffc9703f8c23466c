/*
 * Holds the state of the attachment library page and turns user actions into requests to the local
 * service. Each list load goes through refresh(), which bumps a generation counter, sends through
 * the replaceable transport and decodes the reply on a worker. It then hands the result to
 * applyListReply(), which drops stale generations and reloads when the offset needs realigning.
 * Trash and manual-link changes go one at a time through sendChange() under m_saving, and a
 * success reloads the list. The conversation chooser reads its catalogue on a worker under a
 * separate generation counter and filters it locally.
 */
#include "attachments/MNRealAttachmentLibraryModel.h"

#include "attachments/MNAttachmentConstants.h"
#include "attachments/MNAttachmentRequest.h"
#include "attachments/MNLibraryPage.h"
#include "attachments/MNTrashStatus.h"
#include "core/MNText.h"
#include "platform/MNBackground.h"

#include <QStringList>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;
namespace Constants = MNAttachmentConstants;

namespace {

// Compared with the caller's action in changeTrash and applyTrashReply and forwarded in the
// request. The two status strings are matched against what MNTrashStatus::read returns.
const QString actionTrash = u"trash"_s;
const QString actionRestore = u"restore"_s;
const QString actionPurge = u"purge"_s;
const QString statusOK = u"ok"_s;
const QString statusPartial = u"partial"_s;

// Reduces a connection to its port so setConnection can ignore every other field. No connection
// maps to nullopt, so moving between none and a port counts as a change.
std::optional<int> portOf(const MNOptionalServiceConnection &connection)
{
    return connection ? std::optional<int>(connection->port) : std::nullopt;
}

} // namespace

// Starts with the loopback transport and the real catalogue reader, both replaceable through
// setters. It opens on the linked section at offset 0 with "1" in the page box, and sends no
// request until refresh() or another action runs.
MNRealAttachmentLibraryModel::MNRealAttachmentLibraryModel(bool isPL,
                                                           const MNOptionalServiceConnection &connection,
                                                           QObject *parent)
    : QObject(parent)
    , m_isPL(isPL)
    , m_connection(connection)
    , m_transport(&MNLoopbackHttp::send)
    , m_catalogLoader([] { return MNRealCatalogReader::load(); })
    , m_section(Constants::sectionLinked)
    , m_requestedPage(u"1"_s)
{
}

void MNRealAttachmentLibraryModel::setIsPL(bool isPL)
{
    // Language only affects text built on demand by error(), notice() and the label methods, so a
    // switch needs no reload, just a repaint.
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    emit changed();
}

void MNRealAttachmentLibraryModel::setConnection(const MNOptionalServiceConnection &connection, bool reload)
{
    // The ports are compared before m_connection is overwritten, so a change of token alone stores
    // the new connection silently.
    const bool portChanged = portOf(connection) != portOf(m_connection);
    m_connection = connection;
    if (portChanged && reload)
        refresh();
}

// -- list state --------------------------------------------------------------------

std::optional<QString> MNRealAttachmentLibraryModel::error() const
{
    // The text is built from the stored kind in the current language on every call. The trailing
    // return covers values outside the enum.
    switch (m_error) {
    case Error::none:
        return std::nullopt;
    case Error::starting:
        return MNText{u"Uruchamianie lokalnej usługi załączników...",
                      u"Starting local attachment service..."}.in(m_isPL);
    case Error::libraryUnreadable:
        return MNText{u"Nie udało się odczytać biblioteki.", u"Cannot read the library."}.in(m_isPL);
    }
    return std::nullopt;
}

std::optional<QString> MNRealAttachmentLibraryModel::notice() const
{
    const bool pl = m_isPL;
    switch (m_notice) {
    case Notice::none:
        return std::nullopt;
    // m_noticePages is taken when the notice is set. With 100 entries and 48 per page it is 3,
    // giving "Enter a page number from 1 to 3."
    case Notice::pageRange:
        return MNText{u"Podaj numer strony od 1 do ", u"Enter a page number from 1 to "}.in(pl)
               + QString::number(m_noticePages) + u'.';
    case Notice::serviceUnavailable:
        return MNText{u"Usługa jest niedostępna.", u"Service unavailable."}.in(pl);
    case Notice::trashPartial:
        return MNText{u"Usunięto wpisy z biblioteki, ale część plików oczekuje na bezpieczne dokończenie usuwania.",
                      u"Library entries were removed; some files are pending deletion and will be retried."}.in(pl);
    case Notice::purged:
        return MNText{u"Trwale usunięto zaznaczone pliki z lokalnej biblioteki.",
                      u"Selected files permanently removed from the local library."}.in(pl);
    case Notice::trashUpdated:
        return MNText{u"Zapisano zmianę w koszu załączników.", u"Attachment trash updated."}.in(pl);
    case Notice::trashFailed:
        return MNText{u"Nie udało się wykonać operacji. Stan biblioteki pozostał do sprawdzenia.",
                      u"Could not complete the operation. Check the library state."}.in(pl);
    case Notice::changeSaved:
        return MNText{u"Zapisano zmianę. Można ją cofnąć.", u"Change saved. You can undo it."}.in(pl);
    case Notice::assignmentFailed:
        return MNText{u"Nie udało się zapisać przypisania.", u"Could not save assignment."}.in(pl);
    case Notice::conversationsUnreadable:
        return MNText{u"Nie można odczytać listy rozmów.", u"Cannot read conversations."}.in(pl);
    }
    return std::nullopt;
}

// Does not emit changed(). Every caller either emits or calls refresh(), which emits, so the
// notice appears together with the rest of the state.
void MNRealAttachmentLibraryModel::setNotice(Notice notice)
{
    m_notice = notice;
}

qint64 MNRealAttachmentLibraryModel::count(const QString &section) const
{
    return m_response ? m_response->counts.value(section, 0) : 0;
}

bool MNRealAttachmentLibraryModel::pageIsCurrent() const
{
    // Right after a section or page change, and before its reply arrives, this is false. That
    // keeps canAct() false, so old cards cannot act.
    return m_response && m_response->section == m_section && m_response->offset == m_offset;
}

bool MNRealAttachmentLibraryModel::hasToolbar() const
{
    return m_section != Constants::sectionSkipped && m_response && !m_response->attachments.isEmpty();
}

// -- paging ------------------------------------------------------------------------

qint64 MNRealAttachmentLibraryModel::numberOfPages() const
{
    // Without a reply, the total passed to MNLibraryPage::numberOfPages is nullopt.
    return MNLibraryPage::numberOfPages(
        m_response ? std::optional<qint64>(m_response->total) : std::nullopt, pageSize);
}

qint64 MNRealAttachmentLibraryModel::shownOffset() const
{
    return m_response ? m_response->offset : m_offset;
}

qint64 MNRealAttachmentLibraryModel::shownFirst() const
{
    // The range is one-based: offset 48 with a total of 100 shows 49 to 96. An empty total shows 0
    // rather than 1.
    return shownTotal() == 0 ? 0 : shownOffset() + 1;
}

qint64 MNRealAttachmentLibraryModel::shownLast() const
{
    const qint64 offset = shownOffset();
    // The addition saturates instead of overflowing. For offset 96 and total 100, end is 144 and
    // the minimum gives 100.
    const qint64 end = offset > std::numeric_limits<qint64>::max() - pageSize ? std::numeric_limits<qint64>::max()
                                                                              : offset + pageSize;
    return std::min(end, shownTotal());
}

bool MNRealAttachmentLibraryModel::canGoBack() const
{
    // Also false while loading, so repeated clicks cannot stack requests computed from the same
    // shown offset.
    return m_response && shownOffset() != 0 && !m_loading;
}

bool MNRealAttachmentLibraryModel::canGoForward() const
{
    if (!m_response || m_loading)
        return false;
    const qint64 offset = shownOffset();
    // The overflow check comes before the addition. With offset 48 and total 100, 96 < 100 allows
    // forward; with offset 96, 144 does not.
    return offset <= std::numeric_limits<qint64>::max() - pageSize && offset + pageSize < shownTotal();
}

bool MNRealAttachmentLibraryModel::canJump() const
{
    return m_response && m_response->total != 0 && !m_loading;
}

// -- list actions ----------------------------------------------------------------

void MNRealAttachmentLibraryModel::refresh()
{
    // Incrementing first invalidates every reply in flight, including one already decoding on a
    // worker. The selection is dropped because its ids may not be on the next page.
    const quint64 generation = ++m_generation;
    m_selectedAssets.clear();
    m_loading = true;
    m_error = Error::none;
    // Copied so the reply is checked against what was asked, not against what the model holds when
    // the reply arrives.
    const QString section = m_section;
    const qint64 offset = m_offset;
    const QString query = m_query;

    const std::optional<MNHttpRequest> request =
        MNAttachmentRequest::library(m_connection, section, offset, query);
    // When no request can be built from the connection, the list shows the "starting" error
    // instead of a load failure, and loading is cleared.
    if (!request) {
        m_loading = false;
        m_error = Error::starting;
        emit changed();
        return;
    }
    emit changed();
    // The generation is checked here to avoid decoding an abandoned reply. It is checked again in
    // applyListReply because a newer refresh may start while decoding runs. A failed reply decodes
    // to nullopt and ends as libraryUnreadable.
    m_transport(*request, this, [this, generation, section, offset, query](const MNHttpReply &reply) {
        if (generation != m_generation)
            return;  // nothing to decode for a reply nobody waits for
        // A page can hold long names; it is read on a worker, not on the main thread.
        MNBackground::run(
            this, MNBackground::Priority::UserInitiated,
            [reply] { return reply.ok ? MNLibraryResponse::decode(reply.body) : std::nullopt; },
            [this, generation, section, offset, query](std::optional<MNLibraryResponse> decoded) {
                applyListReply(generation, section, offset, query, std::move(decoded));
            });
    });
}

void MNRealAttachmentLibraryModel::applyListReply(quint64 generation, const QString &section,
                                                  qint64 offset, const QString &query,
                                                  std::optional<MNLibraryResponse> decoded)
{
    if (generation != m_generation)
        return;
    m_loading = false;
    // The reply must carry the expected source tag and echo the requested section and offset.
    // Otherwise it counts as unreadable, and the previous m_response stays on screen.
    const bool accepted = decoded && decoded->source == Constants::sourceTag
                          && decoded->section == section && decoded->offset == offset;
    if (!accepted) {
        m_error = Error::libraryUnreadable;
        emit changed();
        return;
    }
    // When the reply's total calls for another offset, this reply is not shown. The aligned page
    // is loaded instead, and that refresh bumps the generation again.
    const qint64 aligned = MNLibraryPage::adjustedOffset(offset, decoded->total, pageSize);
    if (aligned != offset) {
        m_offset = aligned;
        refresh();
        return;
    }
    m_response = std::move(decoded);
    m_responseQuery = query;
    ++m_responseSerial;
    // m_offset equals offset here, since any later change would have bumped the generation. For
    // example, offset 96 writes "3" into the page box.
    m_requestedPage = QString::number(m_offset / pageSize + 1);
    m_error = Error::none;
    emit changed();
}

void MNRealAttachmentLibraryModel::selectSection(const QString &section)
{
    // Changing section always starts on the first page, and the search text is kept.
    m_section = section;
    m_offset = 0;
    refresh();
}

void MNRealAttachmentLibraryModel::submitSearch()
{
    m_offset = 0;
    refresh();
}

void MNRealAttachmentLibraryModel::clearSearch()
{
    m_query.clear();
    m_offset = 0;
    refresh();
}

void MNRealAttachmentLibraryModel::previousPage()
{
    if (!canGoBack())
        return;
    // Clamped so a shown offset that is not a multiple of the page size cannot go negative.
    m_offset = std::max<qint64>(shownOffset() - pageSize, 0);
    refresh();
}

void MNRealAttachmentLibraryModel::nextPage()
{
    if (!canGoForward())
        return;
    // canGoForward has already ensured that this addition cannot overflow and stays below the
    // total.
    m_offset = shownOffset() + pageSize;
    refresh();
}

void MNRealAttachmentLibraryModel::goToRequestedPage()
{
    // A text that does not parse, a page outside the total, or no reply all give no target. The
    // user then sees the range notice with the current number of pages.
    const std::optional<qint64> page = MNLibraryPage::parsePageNumber(m_requestedPage);
    const std::optional<qint64> target =
        page && m_response ? MNLibraryPage::offset(*page, m_response->total, pageSize) : std::nullopt;
    if (!target) {
        m_noticePages = numberOfPages();
        setNotice(Notice::pageRange);
        emit changed();
        return;
    }
    setNotice(Notice::none);
    // Rewrites the box with the parsed number, so it shows the form the model understands.
    m_requestedPage = QString::number(*page);
    // The page on screen is the one asked for: nothing to load.
    if (*target == m_offset && pageIsCurrent()) {
        emit changed();
        return;
    }
    m_offset = *target;
    refresh();
}

// -- selection -----------------------------------------------------------------------

void MNRealAttachmentLibraryModel::setAssetSelected(const QString &id, bool selected)
{
    // canAct() implies m_response is set, so dereferencing it is sound. Selecting is limited to
    // ids on this page, while deselecting accepts any id. When nothing changes, no signal is
    // emitted.
    if (!canAct())
        return;
    const bool onPage = std::any_of(m_response->attachments.cbegin(), m_response->attachments.cend(),
                                    [&](const MNLibraryAsset &entry) { return entry.id == id; });
    if (selected && !onPage)
        return;
    if (selected == m_selectedAssets.contains(id))
        return;
    if (selected)
        m_selectedAssets.insert(id);
    else
        m_selectedAssets.remove(id);
    emit changed();
}

void MNRealAttachmentLibraryModel::selectVisible()
{
    // Replaces the whole selection with the page's ids rather than adding to it.
    if (!canAct() || m_saving)
        return;
    QSet<QString> visible;
    for (const MNLibraryAsset &entry : m_response->attachments)
        visible.insert(entry.id);
    m_selectedAssets = visible;
    emit changed();
}

void MNRealAttachmentLibraryModel::clearSelection()
{
    if (m_selectedAssets.isEmpty())
        return;
    m_selectedAssets.clear();
    emit changed();
}

// -- trash -----------------------------------------------------------------------------

void MNRealAttachmentLibraryModel::changeTrash(const QString &action)
{
    // Changes are refused while another is saving, with no selection, in the skipped section, or
    // on a page that is not current.
    if (m_saving || m_selectedAssets.isEmpty() || m_section == Constants::sectionSkipped || !canAct())
        return;
    // Restore and purge take entries from the trash, trash takes them to it.
    const bool inTrash = m_section == Constants::sectionTrash;
    // For example, "trash" inside the trash section, "restore" or "purge" outside it, and any
    // other string are all rejected.
    const bool fits = action == actionTrash ? !inTrash
                                            : (action == actionRestore || action == actionPurge) && inTrash;
    if (!fits)
        return;
    const std::optional<MNHttpRequest> request =
        MNAttachmentRequest::trash(m_connection, QStringList(m_selectedAssets.cbegin(), m_selectedAssets.cend()),
                                   action);
    sendChange(request, [this, action](const MNHttpReply &reply) { applyTrashReply(action, reply); });
}

void MNRealAttachmentLibraryModel::sendChange(const std::optional<MNHttpRequest> &request,
                                              MNLoopbackHttp::Callback apply)
{
    // With no request, the notice is shown and m_saving stays false. Otherwise m_saving is raised
    // before sending, so other changes are refused until the apply callback clears it.
    if (!request) {
        setNotice(Notice::serviceUnavailable);
        emit changed();
        return;
    }
    m_saving = true;
    emit changed();
    m_transport(*request, this, std::move(apply));
}

void MNRealAttachmentLibraryModel::applyTrashReply(const QString &action, const MNHttpReply &reply)
{
    // Cleared before any branch, so a failed change does not lock later ones.
    m_saving = false;
    // A failed reply or an unreadable body gives nullopt and falls to the failure branch.
    const std::optional<QString> status = reply.ok ? MNTrashStatus::read(reply.body) : std::nullopt;
    // Only a purge can leave files behind; a "partial" trash or restore is no
    // answer the service gives, and is not taken for one.
    if (status == statusPartial && action == actionPurge) {
        setNotice(Notice::trashPartial);
        // The reload clears the selection, and the notice survives because refresh() does not
        // touch m_notice.
        refresh();
    } else if (status == statusOK) {
        setNotice(action == actionPurge ? Notice::purged : Notice::trashUpdated);
        refresh();
    } else {
        // No reload here, so the selection is kept and the same action can be tried again.
        setNotice(Notice::trashFailed);
        emit changed();
    }
}

// -- manual links ------------------------------------------------------------------------

void MNRealAttachmentLibraryModel::change(const MNLibraryAsset &entry, const QString &action,
                                          const QString &conversationID)
{
    // Only m_saving is checked here. confirmAssignment and confirmUndo reach this point after
    // their own begin methods have checked canAct().
    if (m_saving)
        return;
    const std::optional<MNHttpRequest> request =
        MNAttachmentRequest::manualLink(m_connection, entry.id, conversationID, action);
    sendChange(request, [this](const MNHttpReply &reply) { applyLinkReply(reply); });
}

void MNRealAttachmentLibraryModel::applyLinkReply(const MNHttpReply &reply)
{
    m_saving = false;
    // Same pattern as trash: success keeps the notice across a reload, and failure keeps the page
    // as it is.
    if (reply.ok) {
        setNotice(Notice::changeSaved);
        refresh();
    } else {
        setNotice(Notice::assignmentFailed);
        emit changed();
    }
}

// -- preview -------------------------------------------------------------------------------

void MNRealAttachmentLibraryModel::setPreviewAsset(const std::optional<MNLibraryAsset> &entry)
{
    // Emits even when the entry is unchanged.
    m_previewAsset = entry;
    emit changed();
}

// -- conversation chooser ----------------------------------------------------------------------

bool MNRealAttachmentLibraryModel::beginAssignment(const MNLibraryAsset &entry)
{
    // Assignment is offered only in the unassigned section, and only while the card may act.
    if (m_section != Constants::sectionUnassigned || m_saving || !canAct())
        return false;
    m_assignAsset = entry;
    // Each opening starts from an empty search, selection and list, so nothing carries over from
    // an earlier chooser.
    m_selectedConversationID.reset();
    m_conversationQuery.clear();
    m_conversations.clear();
    m_foundConversations.clear();
    m_conversationsLoading = true;
    // Opening the chooser again, or confirming, invalidates any catalogue load still running.
    const quint64 generation = ++m_chooserGeneration;
    emit changed();

    // A large archive takes a while to list; the page stays responsive meanwhile.
    MNBackground::run(this, MNBackground::Priority::UserInitiated, m_catalogLoader,
                      [this, generation](MNExpected<QList<MNRealEntry>, MNRealCatalogReader::Failure> result) {
                          // A result for an older chooser is discarded before it touches any list.
                          if (generation != m_chooserGeneration)
                              return;
                          m_conversationsLoading = false;
                          if (result) {
                              m_conversations = std::move(result).value();
                          } else {
                              m_conversations.clear();
                              // On failure the lists stay empty and the notice explains why.
                              setNotice(Notice::conversationsUnreadable);
                          }
                          // Filtered again because the query may have been typed while the
                          // catalogue was loading.
                          filterConversations();
                          emit changed();
                      });
    return true;
}

void MNRealAttachmentLibraryModel::cancelAssignment()
{
    // The chooser generation is not bumped, so a load still in flight will fill the lists when it
    // ends.
    if (!m_assignAsset)
        return;
    m_assignAsset.reset();
    emit changed();
}

void MNRealAttachmentLibraryModel::setConversationQuery(const QString &query)
{
    if (m_conversationQuery == query)
        return;
    m_conversationQuery = query;
    filterConversations();
    emit changed();
}

void MNRealAttachmentLibraryModel::filterConversations()
{
    // An empty query lists every conversation.
    if (m_conversationQuery.isEmpty()) {
        m_foundConversations = m_conversations;
        return;
    }
    m_foundConversations.clear();
    for (const MNRealEntry &entry : std::as_const(m_conversations)) {
        // Case-insensitive substring match on the title, keeping catalogue order.
        if (entry.title.contains(m_conversationQuery, Qt::CaseInsensitive))
            m_foundConversations.append(entry);
    }
}

void MNRealAttachmentLibraryModel::setSelectedConversationID(const std::optional<QString> &id)
{
    if (m_selectedConversationID == id)
        return;
    m_selectedConversationID = id;
    emit changed();
}

std::optional<QString> MNRealAttachmentLibraryModel::assignableConversationID() const
{
    if (!m_selectedConversationID)
        return std::nullopt;
    // A selection hidden by the current search disables Assign without being cleared. It becomes
    // assignable again when the search shows it.
    const bool listed = std::any_of(m_foundConversations.cbegin(), m_foundConversations.cend(),
                                    [&](const MNRealEntry &entry) { return entry.id == *m_selectedConversationID; });
    return listed ? m_selectedConversationID : std::nullopt;
}

void MNRealAttachmentLibraryModel::confirmAssignment(const MNLibraryAsset &entry)
{
    // canAssign() guarantees the dereference below has a value and that no change is saving.
    if (!canAssign())
        return;
    const QString chosen = *assignableConversationID();
    m_assignAsset.reset();
    // Bumped so a catalogue load started by beginAssignment cannot reopen lists after
    // confirmation.
    ++m_chooserGeneration;
    m_conversationsLoading = false;
    change(entry, u"assign"_s, chosen);
}

// -- undo --------------------------------------------------------------------------------------

bool MNRealAttachmentLibraryModel::offersUndo(const MNLibraryAsset &entry, const QString &section)
{
    // Only manual links that carry a conversation id can be undone, and not in the unassigned or
    // skipped section.
    return section != Constants::sectionUnassigned && section != Constants::sectionSkipped
           && entry.manual && entry.manual_conversation_id.has_value();
}

bool MNRealAttachmentLibraryModel::beginUndo(const MNLibraryAsset &entry)
{
    if (!offersUndo(entry) || m_saving || !canAct())
        return false;
    m_undoAsset = entry;
    // Preselects the linked conversation so that confirmUndo sends its id.
    m_selectedConversationID = entry.manual_conversation_id;
    emit changed();
    return true;
}

void MNRealAttachmentLibraryModel::confirmUndo()
{
    if (!m_undoAsset)
        return;
    // Sends an empty id if the selection was reset after beginUndo.
    change(*m_undoAsset, u"unassign"_s, m_selectedConversationID.value_or(QString()));
}

// -- labels --------------------------------------------------------------------------------------

QString MNRealAttachmentLibraryModel::sectionLabel(const QString &section, bool isPL)
{
    // Any section not named above is labelled as skipped.
    if (section == Constants::sectionLinked)
        return MNText{u"W rozmowach", u"In conversations"}.in(isPL);
    if (section == Constants::sectionUnassigned)
        return MNText{u"Nieprzypisane", u"Unassigned"}.in(isPL);
    if (section == Constants::sectionTrash)
        return MNText{u"Kosz", u"Trash"}.in(isPL);
    return MNText{u"Pominięte", u"Skipped"}.in(isPL);
}

QString MNRealAttachmentLibraryModel::reasonLabel(const std::optional<QString> &reason, bool isPL)
{
    // Reasons are matched by exact string. An unknown reason or no reason gives the generic text
    // below the loop.
    struct Row { const char16_t *code; MNText text; };
    static constexpr Row rows[] = {
        {u"file_size_limit", {u"Za duży plik (limit 12 MiB)", u"File exceeds 12 MiB"}},
        {u"unsafe_compression", {u"Niezalecany stopień kompresji", u"Unsafe compression ratio"}},
        {u"storage_limit", {u"Osiągnięto limit magazynu", u"Storage limit reached"}},
        {u"incomplete_content", {u"Niepełny odczyt", u"Incomplete read"}},
        {u"unsupported_or_unsafe_format", {u"Nieobsługiwany lub niebezpieczny format",
                                           u"Unsupported or unsafe format"}},
        {u"insufficient_disk_space", {u"Za mało wolnego miejsca", u"Insufficient free space"}},
    };
    if (reason) {
        for (const Row &row : rows) {
            if (*reason == QStringView(row.code))
                return row.text.in(isPL);
        }
    }
    return MNText{u"Nieznana przyczyna", u"Unknown reason"}.in(isPL);
}
