#pragma once

#include <csignal>

// SIGINT and SIGTERM, for as long as an object of this class lives, reach the event loop through a
// socket pair: the handler only writes a byte, which a QSocketNotifier on readEnd() picks up. The
// previous handlers come back when it is destroyed. One at a time per process.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int readEnd() const;
    // Takes the byte a signal wrote, once the notifier said it is there.
    void acknowledge() const;

private:
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};
