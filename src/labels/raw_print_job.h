#pragma once

#include "print_server.h"

#include <QByteArray>
#include <QString>

// One RAW job (bytes the printer receives unchanged) of one document on a printer of the print
// server: created, its document started, written, then finished, which schedules it. A job that
// was created and is dropped unfinished is cancelled, so no half-written label is printed.
class RawPrintJob {
public:
    RawPrintJob(PrintServer& server, const QString& printer);
    ~RawPrintJob();
    RawPrintJob(const RawPrintJob&) = delete;
    RawPrintJob& operator=(const RawPrintJob&) = delete;

    bool create(const QString& title);
    bool startDocument();
    bool write(const QByteArray& bytes);
    bool finish();
    void cancel();

    // All steps at once.
    bool send(const QString& title, const QByteArray& bytes);

    int id() const { return m_id; }
    // The failed step's status code (never 0 after a failure) and what failed.
    int status() const { return m_status; }
    const QString& error() const { return m_error; }

private:
    bool fail(int fallback, const QString& what);

    PrintServer& m_server;
    QByteArray m_printer;
    QByteArray m_title;
    int m_id = 0;
    bool m_documentOpen = false;
    bool m_finished = false;
    int m_status = 0;
    QString m_error;
};
