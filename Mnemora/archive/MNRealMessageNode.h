#pragma once

#include <QString>
#include <QtGlobal>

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

// Moved as plain memory when a list of 10,000 nodes grows.
Q_DECLARE_TYPEINFO(MNRealMessageNode, Q_RELOCATABLE_TYPE);
