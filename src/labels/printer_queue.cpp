#include "printer_queue.h"

PrinterQueue& PrinterQueue::module() {
    static PrinterQueue queue;
    return queue;
}

PrinterQueue::~PrinterQueue() {
    waitIdle();
}

void PrinterQueue::enqueue(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (m_draining) {
        m_work.notify_one();
        return;
    }
    // A thread that ended on its own has let the queue go; it only has to be joined.
    if (m_thread.joinable())
        m_thread.join();
    try {
        m_thread = std::thread([this] { drain(); });
    } catch (...) {
        m_jobs.pop_back();
        throw;
    }
    m_draining = true;
}

void PrinterQueue::waitIdle() {
    std::unique_lock lock(m_mutex);
    while (m_draining) {
        m_endWhenIdle = true;
        m_work.notify_all();
        m_idle.wait(lock);
    }
    // The thread no longer takes the lock once it has said it is done.
    if (m_thread.joinable())
        m_thread.join();
}

void PrinterQueue::drain() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_jobs.empty()) {
            m_work.wait_for(lock, kIdleLinger, [this] { return !m_jobs.empty() || m_endWhenIdle; });
            if (m_jobs.empty()) {
                // Decided under the lock: a job handed in from now on starts a new thread.
                m_draining = false;
                m_endWhenIdle = false;
                m_idle.notify_all();
                return;
            }
        }
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr; // what the job holds goes before the next one starts
        lock.lock();
    }
}
