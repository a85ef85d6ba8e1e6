#pragma once

// Waiting for a reply in a nested event loop; shared by the synchronous operations of Commands.
#include "protocol/commands.h"

template <typename Func, typename Accept>
bool Commands::waitForReply(Func signal, const std::function<void()> &send, Accept accept, int timeoutMs)
{
    return EventWait::waitFor(this, signal, send, accept, timeoutMs);
}

template <typename Func, typename Accept>
bool Commands::fileStep(Func signal, const std::function<void()> &send, Accept accept)
{
    for (int attempt = 0; attempt < kFileStepAttempts; ++attempt) {
        if (waitForReply(signal, send, accept, kFileStepTimeoutMs)) {
            return true;
        }
    }
    return false;
}
