#pragma once

#include <QString>

// One catalogue row of the archive, identified by id.
struct MNRealEntry
{
    QString id;
    QString title;
    bool archived = false;
    bool local = true;
    qint64 captures = 0;
    qint64 snapshots = 0;

    friend bool operator==(const MNRealEntry &, const MNRealEntry &) = default;
};

// Moved as plain memory when a list of 100,000 rows grows.
Q_DECLARE_TYPEINFO(MNRealEntry, Q_RELOCATABLE_TYPE);
