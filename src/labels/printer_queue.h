#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The module's printer queue. Label jobs that print through a port run one after another on the
// queue's thread, in the order they were handed in, so that labels never interleave on a printer
// and leave it in the order the boxes were answered (a label never lands on the wrong box). The
// thread starts when a job arrives and no thread is running; once the queue is empty it waits a
// while for the next job before it ends, so that a busy line keeps one thread for its labels and
// an idle module holds none.
class PrinterQueue {
public:
    // How long an idle queue's thread waits for another job before it ends.
    static constexpr std::chrono::seconds kIdleLinger{10};

    static PrinterQueue& module();

    ~PrinterQueue();

    // Hands a job in; it runs after every job handed in before it. Throws when no thread can be
    // started (the job is then not kept).
    void enqueue(std::function<void()> job);
    // Waits until every job handed in has run, then ends the queue's thread and waits for it.
    void waitIdle();

private:
    void drain();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    std::thread m_thread;
    bool m_draining = false;    // the thread is running the queue or waiting for a job
    bool m_endWhenIdle = false; // someone waits for the thread to end
    std::condition_variable m_work;
    std::condition_variable m_idle;
};
