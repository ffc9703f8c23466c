#pragma once

#include "archive/MNPermanentDeleteEngine.h"
#include "core/MNSqliteConnection.h"

// For the length of a test: the archive's readers and the permanent delete give
// up on a locked archive after a moment instead of the program's half second
// and five seconds, so a test that holds the archive locked does not wait them out.
class MNShortBusyTimeouts
{
public:
    explicit MNShortBusyTimeouts(int milliseconds = 50)
    {
        MNSqliteConnection::setReaderBusyTimeoutMs(milliseconds);
        MNPermanentDeleteEngine::setBusyTimeoutMs(milliseconds);
    }
    ~MNShortBusyTimeouts()
    {
        MNSqliteConnection::setReaderBusyTimeoutMs(MNSqliteConnection::defaultReaderBusyTimeoutMs);
        MNPermanentDeleteEngine::setBusyTimeoutMs(MNPermanentDeleteEngine::defaultBusyTimeoutMs);
    }
    MNShortBusyTimeouts(const MNShortBusyTimeouts &) = delete;
    MNShortBusyTimeouts &operator=(const MNShortBusyTimeouts &) = delete;
};
