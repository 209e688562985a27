#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The module's printer queue. Label jobs that print through a port run one after another on the
// queue's thread, in the order they were handed in, so that labels never interleave on a printer
// and leave it in the order the boxes were answered (a label never lands on the wrong box). The
// thread starts when a job arrives at an empty queue and ends when the queue is empty again: a
// busy line pays for one thread, not one per label, and an idle module holds none.
class PrinterQueue {
public:
    static PrinterQueue& module();

    // Hands a job in; it runs after every job handed in before it. Throws when no thread can be
    // started for an empty queue (the job is then not kept).
    void enqueue(std::function<void()> job);
    // Waits until the queue is empty and its thread has let it go.
    void waitIdle();

private:
    void drain();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_draining = false; // a thread is running the queue
    std::condition_variable m_idle;
};
