#pragma once

#include <QString>
#include <QStringList>

#include <QtGlobal>

// What the attachment views share about the local service's attachment endpoints.
namespace MNAttachmentConstants {

// The largest attachment body any view accepts or decodes: 12 MiB.
inline constexpr qint64 maxBytes = 12'582'912;

// The largest list reply (a library page, a conversation's attachment list) any
// view reads; a longer one is cut off unread.
inline constexpr qint64 maxListBytes = 12'582'912;

// Library entries belong to no single conversation; every byte request made for
// the library sends this as "conversation_id".
inline const QString libraryConversationID = QStringLiteral("__mn_local_library__");

// The data-source tag both JSON list replies must carry to be accepted.
inline const QString sourceTag = QStringLiteral("isolated-media-index");

inline constexpr int libraryPageSize = 48;

inline const QString sectionLinked = QStringLiteral("linked");
inline const QString sectionUnassigned = QStringLiteral("unassigned");
inline const QString sectionSkipped = QStringLiteral("skipped");
inline const QString sectionTrash = QStringLiteral("trash");
inline const QStringList sections = {sectionLinked, sectionUnassigned, sectionSkipped, sectionTrash};

// Per-request time-outs: the gallery and the tiles, the library and its preview.
inline constexpr int galleryTimeoutMs = 25'000;
inline constexpr int libraryTimeoutMs = 30'000;

} // namespace MNAttachmentConstants
