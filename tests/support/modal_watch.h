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
        if (modal && modal != m_before && modal->isVisible()) {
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
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_seen = false;
};
