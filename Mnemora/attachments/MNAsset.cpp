/*
 * Builds one attachment from a JSON object reader. Every member is read before failed() is checked
 * once, so the value_or defaults never leave the function when a read fails.
 */
#include "attachments/MNAsset.h"

#include "core/MNJsonObjectReader.h"

using namespace Qt::StringLiterals;

std::optional<MNAsset> MNAsset::fromJson(MNJsonObjectReader &object)
{
    MNAsset asset;
    asset.id = object.text(u"id", true).value_or(QString());
    asset.format = object.text(u"format", true).value_or(QString());
    asset.size_bytes = object.integer(u"size_bytes", true).value_or(0);
    asset.previewable = object.boolean(u"previewable", true).value_or(false);
    asset.name = object.text(u"name");
    if (object.failed())
        return std::nullopt;
    return asset;
}
