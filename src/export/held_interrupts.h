// Interrupts held back while something must not be cut short: a file that
// exists only for a moment, or the list of what an interrupt takes back.
#pragma once

#include <signal.h>

// SIGINT, SIGTERM and SIGHUP blocked for the lifetime of the object and let
// through, as they were, when it ends.  Children started meanwhile inherit
// them blocked.
class HeldInterrupts {
public:
    HeldInterrupts()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~HeldInterrupts() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    HeldInterrupts(const HeldInterrupts&) = delete;
    HeldInterrupts& operator=(const HeldInterrupts&) = delete;

private:
    sigset_t before_;
};
