#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class MNJsonObjectReader;

// One attachment of a conversation as "/api/attachments" lists it; also the
// input of the thumbnail tiles (a library card builds one from its entry).
struct MNAsset
{
    QString id;          // sent back as "asset_id"
    QString format;      // "PDF" for PDF files
    qint64 size_bytes = 0;
    bool previewable = false;  // an image preview can be fetched
    std::optional<QString> name;

    // Strict: absent when a required member is missing or of the wrong kind.
    static std::optional<MNAsset> fromJson(MNJsonObjectReader &object);

    friend bool operator==(const MNAsset &, const MNAsset &) = default;
};
