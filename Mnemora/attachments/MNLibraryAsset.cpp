/*
 * Builds an MNLibraryAsset from one JSON object by reading each field through the reader, and
 * returns no asset at all when the reader reports any failure.
 */
#include "attachments/MNLibraryAsset.h"

#include "core/MNJsonObjectReader.h"

using namespace Qt::StringLiterals;

std::optional<MNLibraryAsset> MNLibraryAsset::fromJson(MNJsonObjectReader &object)
{
    MNLibraryAsset asset;
    // Fields read with true as the second argument fall back to an empty string, zero or false
    // here; reason and manual_conversation_id keep the reader's optional as it is, with no
    // fallback.
    asset.id = object.text(u"id", true).value_or(QString());
    asset.name = object.text(u"name", true).value_or(QString());
    asset.format = object.text(u"format", true).value_or(QString());
    asset.size_bytes = object.integer(u"size_bytes", true).value_or(0);
    asset.previewable = object.boolean(u"previewable", true).value_or(false);
    asset.manual = object.boolean(u"manual", true).value_or(false);
    asset.reason = object.text(u"reason");
    asset.conversation_count = object.integer(u"conversation_count", true).value_or(0);
    asset.manual_conversation_id = object.text(u"manual_conversation_id");
    // Checked once, after every read, so a failure in any single field discards the whole entry
    // instead of returning a partly filled one.
    if (object.failed())
        return std::nullopt;
    return asset;
}
