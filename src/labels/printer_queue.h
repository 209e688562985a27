#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// The module's printer lock. Label jobs that print through a port hold it for their whole run, so
// that labels never interleave on a printer; they get it in the order they were created, as a
// queue does (a plain mutex would let a later box's label overtake an earlier one, and a label
// would land on the wrong box).
class PrinterQueue {
public:
    static PrinterQueue& module();

    // Where a job stands in the queue: taken when the job is created.
    std::uint64_t takeTicket();
    // Waits until every job created before this ticket's has released the lock.
    void waitTurn(std::uint64_t ticket);
    void release();

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_serving = 0;
};
