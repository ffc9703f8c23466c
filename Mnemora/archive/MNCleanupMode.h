#pragma once

#include <QList>
#include <QString>

#include <optional>

// The cleanup state of one conversation; active means no decision is stored.
enum class MNCleanupMode { active, hidden, trash };

namespace MNCleanupModes {

// All cases, in their order.
inline const QList<MNCleanupMode> &all()
{
    static const QList<MNCleanupMode> modes{MNCleanupMode::active, MNCleanupMode::hidden,
                                            MNCleanupMode::trash};
    return modes;
}

QString rawValue(MNCleanupMode mode);
// Exactly "active", "hidden" or "trash" (case-sensitive); anything else is no mode.
std::optional<MNCleanupMode> fromRawValue(QStringView raw);

} // namespace MNCleanupModes
