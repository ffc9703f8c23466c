#pragma once

#include "attachments/MNAsset.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The reply of "/api/attachments": one conversation's attachments in the
// service's order.
struct MNAssetList
{
    QString source;           // accepted only when it is "isolated-media-index"
    QString conversation_id;  // echo of the requested conversation id
    qint64 link_count = 0;
    QList<MNAsset> attachments;

    // The whole body, strictly: one bad element refuses the whole reply.
    static std::optional<MNAssetList> decode(const QByteArray &body);
};
