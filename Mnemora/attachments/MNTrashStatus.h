#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The "status" text of a "/api/library/trash" reply body: present only when the
// body is a JSON object whose member "status" is a text. Every other member is
// ignored; no body, another JSON value or another kind of "status" give none.
namespace MNTrashStatus {

std::optional<QString> read(const QByteArray &body);

} // namespace MNTrashStatus
