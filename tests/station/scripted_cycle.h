#pragma once

#include "reading_thread.h"
#include "station_controller.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// A cycle whose run a test scripts, made through the controller's cycleFactory. Its construction
// and devices are the real ones (a line without devices to open keeps it quiet: the Asuan line);
// its run reads nothing from them, so no link of theirs changes while a test counts log lines.
class ScriptedCycle : public TThreadLeitura {
public:
    enum class Script {
        RunUntilStopped, // waits for its stop, as a cycle waiting for a box
        FailAtOnce,      // ends at once with an error, as a cycle whose start failed
        HoldAfterStop,   // once stopped, still winding down until the test releases it
    };

    ScriptedCycle(const CycleContext& context, Script script) : TThreadLeitura(context), m_script(script) {}

    static std::function<TThreadLeitura*(const CycleContext&)> factory(Script script) {
        return [script](const CycleContext& context) { return new ScriptedCycle(context, script); };
    }

    // Says something as the cycle does, from whatever thread calls it.
    void say(const QString& text) { log(text); }
    void sayProblem(const QString& text) { noteProblem(text); }
    // A change of one of the line's links, as its devices report it.
    void sayLink(const LinkStatus& link) { source().linkChanged(link); }

    void release() {
        {
            std::lock_guard<std::mutex> lock(m_gateMutex);
            m_released = true;
        }
        m_gate.notify_all();
    }

protected:
    void Execute() override {
        if (m_script == Script::FailAtOnce) {
            markFailed();
            return;
        }
        while (!stopRequested()) // as a cycle waiting for a box that never comes
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (m_script == Script::HoldAfterStop) {
            std::unique_lock<std::mutex> lock(m_gateMutex);
            m_gate.wait(lock, [this] { return m_released; });
        }
    }

private:
    const Script m_script;
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_released = false;
};
