#pragma once

#include <QString>

// One Claude memory note, identified by id; NULL columns read as "".
struct MNMemoryNote
{
    QString id;
    QString title;
    QString description;
    QString content;

    friend bool operator==(const MNMemoryNote &, const MNMemoryNote &) = default;
};
