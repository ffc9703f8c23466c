#pragma once

#include "archive/MNRealCatalogReader.h"
#include "archive/MNRealEntry.h"
#include "attachments/MNLibraryAsset.h"
#include "attachments/MNLibraryResponse.h"
#include "core/MNExpected.h"
#include "platform/MNLoopbackHttp.h"
#include "platform/MNServiceConnection.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// State and actions of the attachment library page, without widgets: the
// section, search and paging of the list, the selection with trash / restore /
// purge, manual links to conversations with their undo, the conversation
// chooser's list and the entry being previewed. Everything runs on the main
// thread but the decoding of the list reply, which runs on a worker; replies
// come back through the transport on this object's thread and are dropped when
// they are no longer current.
//
// Destructive actions act only on the page on screen while it is the reply to
// the current section and offset and nothing is loading: a stale page of
// another section can never be trashed, restored or purged.
class MNRealAttachmentLibraryModel : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 pageSize = 48;

    // Sends a request; the callback runs later on context's thread, and only
    // while context exists. The program's transport is MNLoopbackHttp::send.
    using Transport =
        std::function<void(const MNHttpRequest &, QObject *context, MNLoopbackHttp::Callback)>;
    // Reads the archive's conversation list; runs on a worker thread.
    using CatalogLoader =
        std::function<MNExpected<QList<MNRealEntry>, MNRealCatalogReader::Failure>()>;

    // The result lines the page shows under its toolbar.
    enum class Notice {
        none,
        pageRange,           // "Enter a page number from 1 to N."
        serviceUnavailable,  // a change could not be sent
        trashPartial,        // purge: entries removed, some files still to be deleted
        purged,
        trashUpdated,        // trash or restore done
        trashFailed,
        changeSaved,         // manual link or its undo done
        assignmentFailed,
        conversationsUnreadable,
    };
    // The failure line of the list, shown in red.
    enum class Error { none, starting, libraryUnreadable };

    MNRealAttachmentLibraryModel(bool isPL, const MNOptionalServiceConnection &connection,
                                 QObject *parent = nullptr);

    void setTransport(Transport transport) { m_transport = std::move(transport); }
    const Transport &transport() const { return m_transport; }
    void setCatalogLoader(CatalogLoader loader) { m_catalogLoader = std::move(loader); }

    // -- inputs -------------------------------------------------------------------
    bool isPL() const { return m_isPL; }
    void setIsPL(bool isPL);
    const MNOptionalServiceConnection &connection() const { return m_connection; }
    // A change of the port (also from none to one or back) reloads the page, unless
    // `reload` is false (a page not shown yet); a new token alone does not.
    void setConnection(const MNOptionalServiceConnection &connection, bool reload = true);

    // -- list state ----------------------------------------------------------------
    const QString &section() const { return m_section; }
    const QString &query() const { return m_query; }
    qint64 offset() const { return m_offset; }
    const QString &requestedPage() const { return m_requestedPage; }
    const std::optional<MNLibraryResponse> &response() const { return m_response; }
    // The search text the reply on screen answers.
    const QString &responseQuery() const { return m_responseQuery; }
    // Grows by one each time a new reply is put on screen.
    quint64 responseSerial() const { return m_responseSerial; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    Error errorKind() const { return m_error; }
    std::optional<QString> error() const;
    Notice noticeKind() const { return m_notice; }
    std::optional<QString> notice() const;
    const QSet<QString> &selectedAssets() const { return m_selectedAssets; }

    // The section's count in the reply on screen; 0 without a reply or the key.
    qint64 count(const QString &section) const;
    // The reply on screen answers the current section and offset.
    bool pageIsCurrent() const;
    // The selection and the cards' controls act: the page is current and nothing loads.
    bool canAct() const { return pageIsCurrent() && !m_loading; }
    // Whether the screen shows a selection toolbar: a section other than
    // "skipped" and a page with entries.
    bool hasToolbar() const;

    // -- paging (figures of the reply on screen) -------------------------------------
    qint64 numberOfPages() const;
    qint64 shownOffset() const;
    qint64 shownPage() const { return shownOffset() / pageSize + 1; }
    qint64 shownFirst() const;
    qint64 shownLast() const;
    qint64 shownTotal() const { return m_response ? m_response->total : 0; }
    bool canGoBack() const;
    bool canGoForward() const;
    bool canJump() const;

    // -- actions ------------------------------------------------------------------
    void refresh();
    void selectSection(const QString &section);
    void setQuery(const QString &query) { m_query = query; }
    void submitSearch();
    void clearSearch();
    void previousPage();
    void nextPage();
    void setRequestedPage(const QString &text) { m_requestedPage = text; }
    void goToRequestedPage();

    void setAssetSelected(const QString &id, bool selected);
    void selectVisible();
    void clearSelection();

    // action "trash", "restore" or "purge" on the selection.
    void changeTrash(const QString &action);
    // action "assign" or "unassign".
    void change(const MNLibraryAsset &entry, const QString &action, const QString &conversationID);

    // -- preview --------------------------------------------------------------------
    const std::optional<MNLibraryAsset> &previewAsset() const { return m_previewAsset; }
    void setPreviewAsset(const std::optional<MNLibraryAsset> &entry);

    // -- conversation chooser ----------------------------------------------------------
    // Opens the chooser for an unassigned entry and reads the conversation list in
    // the background; false (nothing opened) when the card may not act.
    bool beginAssignment(const MNLibraryAsset &entry);
    const std::optional<MNLibraryAsset> &assignAsset() const { return m_assignAsset; }
    void cancelAssignment();
    bool conversationsLoading() const { return m_conversationsLoading; }
    const QList<MNRealEntry> &conversations() const { return m_conversations; }
    const QString &conversationQuery() const { return m_conversationQuery; }
    void setConversationQuery(const QString &query);
    // Every conversation whose title contains the query, ignoring case, in list order.
    const QList<MNRealEntry> &foundConversations() const { return m_foundConversations; }
    const std::optional<QString> &selectedConversationID() const { return m_selectedConversationID; }
    void setSelectedConversationID(const std::optional<QString> &id);
    // The selected conversation while it is listed under the chooser's search: the
    // only one Assign may act on.
    std::optional<QString> assignableConversationID() const;
    bool canAssign() const { return assignableConversationID().has_value() && !m_saving; }
    // Closes the chooser, then links `entry` (the one the chooser was opened for)
    // to the conversation Assign offered. Nothing without one.
    void confirmAssignment(const MNLibraryAsset &entry);

    // -- undo of a manual link ------------------------------------------------------
    // Whether the card of `entry` offers its undo in the current section.
    bool offersUndo(const MNLibraryAsset &entry) const { return offersUndo(entry, m_section); }
    static bool offersUndo(const MNLibraryAsset &entry, const QString &section);
    // Prepares the undo of the entry's manual link; false when the card may not act.
    bool beginUndo(const MNLibraryAsset &entry);
    const std::optional<MNLibraryAsset> &undoAsset() const { return m_undoAsset; }
    void confirmUndo();

    // -- labels ------------------------------------------------------------------------
    QString sectionLabel() const { return sectionLabel(m_section, m_isPL); }
    static QString sectionLabel(const QString &section, bool isPL);
    QString reasonLabel(const std::optional<QString> &reason) const { return reasonLabel(reason, m_isPL); }
    static QString reasonLabel(const std::optional<QString> &reason, bool isPL);

signals:
    // After every change of state, once the change is complete.
    void changed();

private:
    void setNotice(Notice notice);
    void applyListReply(quint64 generation, const QString &section, qint64 offset, const QString &query,
                        std::optional<MNLibraryResponse> decoded);
    // Sends a trash or manual-link change, one at a time ("Service unavailable."
    // when it cannot be sent).
    void sendChange(const std::optional<MNHttpRequest> &request, MNLoopbackHttp::Callback apply);
    void applyTrashReply(const QString &action, const MNHttpReply &reply);
    void applyLinkReply(const MNHttpReply &reply);
    void filterConversations();

    bool m_isPL;
    MNOptionalServiceConnection m_connection;
    Transport m_transport;
    CatalogLoader m_catalogLoader;

    QString m_section;
    QString m_query;
    qint64 m_offset = 0;
    QString m_requestedPage;
    std::optional<MNLibraryResponse> m_response;
    QString m_responseQuery;
    quint64 m_responseSerial = 0;
    bool m_loading = false;
    Error m_error = Error::none;
    quint64 m_generation = 0;
    Notice m_notice = Notice::none;
    qint64 m_noticePages = 1;
    bool m_saving = false;
    QSet<QString> m_selectedAssets;

    std::optional<MNLibraryAsset> m_previewAsset;
    std::optional<MNLibraryAsset> m_assignAsset;
    quint64 m_chooserGeneration = 0;
    bool m_conversationsLoading = false;
    QList<MNRealEntry> m_conversations;
    QString m_conversationQuery;
    QList<MNRealEntry> m_foundConversations;
    std::optional<QString> m_selectedConversationID;
    std::optional<MNLibraryAsset> m_undoAsset;
};
