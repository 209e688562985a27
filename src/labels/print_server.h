#pragma once

#include <QString>
#include <QStringList>
#include <cups/cups.h>

// A connection to the system's print server (CUPS: the CUPS_SERVER variable, client.conf, else the
// local scheduler), opened on the calling thread and closed with the object. Never shared between
// threads. Every wait on the server is bounded.
class PrintServer {
public:
    PrintServer();
    ~PrintServer();
    PrintServer(const PrintServer&) = delete;
    PrintServer& operator=(const PrintServer&) = delete;

    bool connected() const { return m_http != nullptr; }
    http_t* http() const { return m_http; }

    // The installed printers, in the order the server lists them (empty when there are none or the
    // server cannot be asked).
    QStringList printers();
    // The system's default printer; empty when there is none.
    QString defaultPrinter();
    bool hasPrinter(const QString& name);

    // Why the last call failed, and its status code (never 0 after a failure).
    int status() const { return m_status; }
    const QString& error() const { return m_error; }

    // The server's status of this thread's last request when it is a failure, else `fallback`.
    static int lastFailure(int fallback);

private:
    void fail(int fallback, const QString& what);

    http_t* m_http = nullptr;
    int m_status = 0;
    QString m_error;
};
