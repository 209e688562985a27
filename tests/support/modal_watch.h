#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

// Acts on the next modal window that opens (a dialog's exec() blocks the test until it closes).
// It looks every few milliseconds for as long as it lives; past `timeoutMs` without one, `missed()`
// says so. A window that opens late is still acted on: on a loaded machine a first dialog can take
// seconds to show, and a watch that had stopped looking would leave its exec() waiting for ever.
// A modal window it does not expect (one already open when it started) is left alone.
// It acts once the window is the active one, as it is when an operator presses a key in it: the
// offscreen platform activates a new window a little after showing it, and until then a key the
// action sends misses the window's short-cuts. A window never activated is acted on after a while.
class ModalWatch : public QObject {
public:
    explicit ModalWatch(std::function<void(QWidget*)> act, int timeoutMs = 10000)
        : m_act(std::move(act)), m_timeoutMs(timeoutMs), m_before(QApplication::activeModalWidget()) {
        m_clock.start();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start();
    }

    bool seen() const { return m_seen; }
    bool missed() const { return !m_seen && m_clock.elapsed() > m_timeoutMs; }

private:
    void look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_before || !modal->isVisible()) {
            m_shownFor.invalidate();
            return;
        }
        if (!m_shownFor.isValid())
            m_shownFor.start();
        if (modal->isActiveWindow() || m_shownFor.elapsed() > kActivationWaitMs) {
            m_timer.stop();
            m_seen = true;
            const QPointer<QWidget> acted(modal);
            m_act(modal);
            // A check that failed inside the action returns before it closes the window: closing
            // it here lets the test report the failure instead of waiting in exec() for ever.
            if (acted && acted->isVisible() && QTest::currentTestFailed())
                acted->close();
        }
    }

    std::function<void(QWidget*)> m_act;
    int m_timeoutMs;
    QPointer<QWidget> m_before;
    static constexpr int kActivationWaitMs = 2000;
    QElapsedTimer m_clock;
    QElapsedTimer m_shownFor; // since the expected window was first seen
    QTimer m_timer;
    bool m_seen = false;
};
