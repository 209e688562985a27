#include "printer_queue.h"

#include <thread>

PrinterQueue& PrinterQueue::module() {
    static PrinterQueue queue;
    return queue;
}

void PrinterQueue::enqueue(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (m_draining)
        return;
    try {
        std::thread([this] { drain(); }).detach();
    } catch (...) {
        m_jobs.pop_back();
        throw;
    }
    m_draining = true;
}

void PrinterQueue::waitIdle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_draining; });
}

void PrinterQueue::drain() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(m_mutex);
            if (m_jobs.empty()) {
                m_draining = false; // decided under the lock: a job handed in now starts a new thread
                m_idle.notify_all();
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}
