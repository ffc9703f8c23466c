#pragma once

#include "app/MnemoraDemoPhase.h"
#include "platform/MNServiceConnection.h"

// What a window asks of the process's local-service engine: start and stop it,
// and read whether it is ready and where it answers. The window state works
// against this so that its page rules are checked without a real service.
class MNEngineControl
{
public:
    virtual ~MNEngineControl() = default;

    // Does nothing while a service process exists.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isReady() const = 0;
    // Where the last start attempt stands (shown by the Tools page).
    virtual MnemoraDemoPhase phase() const = 0;
    // Present only while both port and token are known.
    virtual MNOptionalServiceConnection connection() const = 0;
};
