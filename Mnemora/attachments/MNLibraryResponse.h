#pragma once

#include "attachments/MNLibraryAsset.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The reply of "/api/library": one page of one section.
struct MNLibraryResponse
{
    QString source;   // accepted only when it is "isolated-media-index"
    QString section;  // echo of the requested section
    qint64 offset = 0;
    qint64 limit = 0;
    qint64 total = 0;  // entries of the section matching the search, over all pages
    QMap<QString, qint64> counts;  // entries per section name
    QList<MNLibraryAsset> attachments;

    static std::optional<MNLibraryResponse> decode(const QByteArray &body);
};
