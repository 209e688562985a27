#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

// Acts on the next modal window that opens (a dialog's exec() blocks the test until it closes).
// It looks every few milliseconds; past `timeoutMs` without one it gives up, and `missed()` says
// so. A modal window it does not expect (one already open when it started) is left alone.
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
            m_act(modal);
        } else if (m_clock.elapsed() > m_timeoutMs) {
            m_timer.stop();
        }
    }

    std::function<void(QWidget*)> m_act;
    int m_timeoutMs;
    QPointer<QWidget> m_before;
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_seen = false;
};
