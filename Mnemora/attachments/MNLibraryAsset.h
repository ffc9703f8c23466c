#pragma once

#include <QString>

#include <optional>

class MNJsonObjectReader;

// One entry of the attachment library, identified by `id`.
struct MNLibraryAsset
{
    QString id;      // sent back as "asset_id"
    QString name;
    QString format;  // exactly "PDF" marks a PDF file
    qint64 size_bytes = 0;
    bool previewable = false;
    bool manual = false;  // linked to a conversation by hand
    std::optional<QString> reason;  // skip reason code in the section "skipped"
    qint64 conversation_count = 0;
    std::optional<QString> manual_conversation_id;

    static std::optional<MNLibraryAsset> fromJson(MNJsonObjectReader &object);

    friend bool operator==(const MNLibraryAsset &, const MNLibraryAsset &) = default;
};
