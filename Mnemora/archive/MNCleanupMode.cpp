/*
 * Maps each cleanup mode to its stored text and back; fromRawValue tries every mode of all() and
 * compares exactly.
 */
#include "archive/MNCleanupMode.h"

using namespace Qt::StringLiterals;

QString MNCleanupModes::rawValue(MNCleanupMode mode)
{
    switch (mode) {
    case MNCleanupMode::active:
        return u"active"_s;
    case MNCleanupMode::hidden:
        return u"hidden"_s;
    case MNCleanupMode::trash:
        return u"trash"_s;
    }
    // Reached only by a value outside the enum's cases, which then reads as active.
    return u"active"_s;
}

std::optional<MNCleanupMode> MNCleanupModes::fromRawValue(QStringView raw)
{
    for (MNCleanupMode mode : all()) {
        if (raw == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}
