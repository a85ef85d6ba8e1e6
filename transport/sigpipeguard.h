#pragma once

#include <csignal>
#include <ctime>
#include <pthread.h>

// splice(2) into a socket, and a library that writes to its socket with write(2), has no MSG_NOSIGNAL:
// a peer that went away would raise SIGPIPE and end the process. Blocks the signal for the current thread while alive and swallows one it caused.
class SigPipeGuard
{
public:
    SigPipeGuard()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    }
    ~SigPipeGuard()
    {
        if (m_raised) {
            const timespec none = {0, 0};
            sigtimedwait(&m_set, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    void noteBrokenPipe() { m_raised = true; }
    // For a write made by a library that does not say why it failed: swallows the signal if it came.
    void noteIfRaised()
    {
        sigset_t pending;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            m_raised = true;
        }
    }

private:
    sigset_t m_set;
    sigset_t m_old;
    bool m_raised = false;
};
