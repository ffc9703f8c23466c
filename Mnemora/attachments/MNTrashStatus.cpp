/*
 * Parses the body as JSON and returns the top-level "status" text; a parse error, a non-object
 * document or a non-string status give nullopt.
 */
#include "attachments/MNTrashStatus.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

std::optional<QString> MNTrashStatus::read(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue status = document.object().value(u"status");
    if (!status.isString())
        return std::nullopt;
    return status.toString();
}
