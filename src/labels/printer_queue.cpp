#include "printer_queue.h"

PrinterQueue& PrinterQueue::module() {
    static PrinterQueue queue;
    return queue;
}

std::uint64_t PrinterQueue::takeTicket() {
    std::lock_guard lock(m_mutex);
    return m_nextTicket++;
}

void PrinterQueue::waitTurn(std::uint64_t ticket) {
    std::unique_lock lock(m_mutex);
    m_turn.wait(lock, [&] { return m_serving == ticket; });
}

void PrinterQueue::release() {
    {
        std::lock_guard lock(m_mutex);
        ++m_serving;
    }
    m_turn.notify_all();
}
