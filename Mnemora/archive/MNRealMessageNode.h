#pragma once

#include <QString>

#include <optional>

// One message node of a conversation, identified by id.
struct MNRealMessageNode
{
    QString id;
    std::optional<QString> parent;  // absent for a root (NULL in the archive)
    QString role;                   // "unknown" when the archive has none
    std::optional<QString> text;    // absent when the record carries no message

    friend bool operator==(const MNRealMessageNode &, const MNRealMessageNode &) = default;
};
