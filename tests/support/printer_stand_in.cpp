#include "printer_stand_in.h"

#include <QHash>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QEventLoop>
#include <QTimer>

// The printer's side, on its own thread.
class PrinterStandInWorker : public QObject {
public:
    PrinterStandInWorker(PrinterStandIn& owner, bool answersStatus)
        : m_owner(owner), m_answersStatus(answersStatus), m_server(this), m_mailbox(this) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        // A mode asked from another thread comes through the owner's lock, not through a queued
        // call: every hand-over between the threads is one the thread checker sees.
        m_mailbox.setInterval(2);
        connect(&m_mailbox, &QTimer::timeout, this, [this] { m_owner.applyAskedMode(*this); });
    }

    void startMailbox() { m_mailbox.start(); }

    quint16 listen(quint16 port) {
        m_server.listen(QHostAddress::LocalHost, port);
        return m_server.serverPort();
    }

    void setMode(PrinterStandIn::Mode mode) {
        const PrinterStandIn::Mode before = m_mode;
        m_mode = mode;
        if (mode == PrinterStandIn::Mode::Refusing) {
            // No new connection; the one in hand finishes, as a printer taken off the network
            // after the job it is taking.
            m_server.close();
            return;
        }
        if (before == PrinterStandIn::Mode::Hanging)
            dropHung();
        if (!m_server.isListening())
            m_server.listen(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port = 0;
    QEventLoop* m_loop = nullptr;

private:
    void accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // A hang starts with the next connection: the one in hand finishes.
            socket->setProperty("hung", m_mode == PrinterStandIn::Mode::Hanging);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_pending.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void read(QTcpSocket* socket) {
        if (socket->property("hung").toBool())
            return; // what comes stays in the socket, unread
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        for (;;) {
            const qsizetype query = pending.indexOf("~HS");
            const qsizetype start = pending.indexOf("^XA");
            if (query >= 0 && (start < 0 || query < start)) {
                pending.remove(query, 3);
                m_owner.queried();
                if (m_answersStatus)
                    socket->write(status());
                continue;
            }
            if (start < 0)
                break;
            if (m_mode == PrinterStandIn::Mode::ClosingMidLabel) {
                m_pending.remove(socket);
                socket->abort();
                return;
            }
            const qsizetype end = pending.indexOf("^XZ", start);
            if (end < 0)
                break;
            const QByteArray label = pending.mid(start, end + 3 - start);
            pending.remove(0, end + 3);
            if (m_mode != PrinterStandIn::Mode::PaperOut)
                m_owner.received(label);
        }
    }

    QByteArray status() const {
        const char paperOut = m_mode == PrinterStandIn::Mode::PaperOut ? '1' : '0';
        return QByteArray("\x02") + "030," + paperOut + ",0,0609,000,0,0,0,000,0,0,0\x03\r\n" +
               "\x02" "000,0,0,0,0,2,4,0,00000000,1,000\x03\r\n" + "\x02" "1234,0\x03\r\n";
    }

    // The hung connections go, with what they brought unread, as at a printer's reset.
    void dropHung() {
        for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
            if (!socket->property("hung").toBool())
                continue;
            m_pending.remove(socket);
            socket->abort();
        }
    }

    PrinterStandIn& m_owner;
    const bool m_answersStatus;
    PrinterStandIn::Mode m_mode = PrinterStandIn::Mode::Normal;
    QTcpServer m_server;
    QTimer m_mailbox;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

PrinterStandIn::PrinterStandIn(bool answersStatus) {
    // A plain thread with an event loop of its own: starting it, asking it things and joining it
    // all go through locks and a join the thread checker sees (a QThread's end it cannot see).
    m_thread = std::thread([this, answersStatus] {
        QEventLoop loop;
        PrinterStandInWorker worker(*this, answersStatus);
        worker.m_port = worker.listen(0);
        worker.m_loop = &loop;
        {
            std::lock_guard lock(m_mutex);
            m_port = worker.m_port;
            m_listening = true;
        }
        m_modeApplied.notify_all();
        worker.startMailbox();
        loop.exec();
    });
    std::unique_lock lock(m_mutex);
    m_modeApplied.wait(lock, [this] { return m_listening; });
}

PrinterStandIn::~PrinterStandIn() {
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_thread.join();
}

void PrinterStandIn::setMode(Mode mode) {
    std::unique_lock lock(m_mutex);
    m_askedMode = mode;
    m_modeAsked = true;
    m_modeApplied.wait(lock, [this] { return !m_modeAsked; });
}

void PrinterStandIn::applyAskedMode(PrinterStandInWorker& worker) {
    Mode mode;
    {
        std::lock_guard lock(m_mutex);
        if (m_ending) {
            worker.m_loop->quit();
            return;
        }
        if (!m_modeAsked)
            return;
        mode = m_askedMode;
    }
    worker.setMode(mode);
    {
        std::lock_guard lock(m_mutex);
        m_modeAsked = false;
    }
    m_modeApplied.notify_all();
}

void PrinterStandIn::received(const QByteArray& label) {
    {
        std::lock_guard lock(m_mutex);
        m_labels << label;
    }
    m_arrived.notify_all();
}

void PrinterStandIn::queried() {
    std::lock_guard lock(m_mutex);
    ++m_queries;
}

QList<QByteArray> PrinterStandIn::labels() const {
    std::lock_guard lock(m_mutex);
    return m_labels;
}

int PrinterStandIn::statusQueries() const {
    std::lock_guard lock(m_mutex);
    return m_queries;
}

bool PrinterStandIn::waitForLabels(int count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_labels.size() >= count; });
}
