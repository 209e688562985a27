#pragma once

#include "reading_thread.h"
#include "station_controller.h"

#include <condition_variable>
#include <mutex>

// A reading thread whose cycle a test scripts, made through the controller's threadFactory. Its
// constructor is the real one (a line without devices to open keeps it quiet: the Asuan line).
class ScriptedCycle : public TThreadLeitura {
public:
    enum class Script {
        RunUntilStopped, // waits for its termination flag, as a cycle waiting for a box
        FailAtOnce,      // ends at once with an error (vErroThread), as a cycle whose start failed
        HoldAfterStop,   // once stopped, still winding down until the test releases it
    };

    ScriptedCycle(StationController& window, Script script) : TThreadLeitura(window), m_script(script) {}

    static std::function<TThreadLeitura*(StationController&)> factory(Script script) {
        return [script](StationController& window) { return new ScriptedCycle(window, script); };
    }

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
            m_window.vErroThread = true;
            return;
        }
        waitUntil([] { return false; });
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
