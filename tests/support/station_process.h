#pragma once

// The `station` program as the end-to-end tests run it (STATION_BIN names the built program): a
// command run to its end, or a program running beside the test with its output gathered.
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <csignal>
#include <sys/types.h>

namespace stationprocess {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs `station` with `args` to its end (a minute at most; -1 when it did not end or crashed).
inline Run station(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(STATION_BIN), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// `station sql` as the demo's user; `params` are NAME=VALUE.
inline QString sql(const QString& db, const QString& statement, const QStringList& params = {}) {
    QStringList args{"sql", "--db", db, "--user", "operador", "-c", statement};
    for (const QString& p : params)
        args << "--param" << p;
    const Run r = station(args);
    if (r.exitCode != 0)
        qWarning("station sql: %s", qPrintable(r.err));
    return r.out;
}

// The single number a one-column SELECT printed.
inline int count(const QString& db, const QString& statement) {
    return sql(db, statement).section('\n', 1, 1).toInt();
}

inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A number of the simulator's summary ("  aceitas: 3"), -1 when the line is missing.
inline int summaryValue(const QString& out, const QString& label) {
    const QRegularExpression line(QStringLiteral("^  %1: (\\d+)$").arg(QRegularExpression::escape(label)),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(out);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The simulator's "reading → answer" lines.
inline QStringList exchanges(const QString& out) {
    QStringList lines;
    for (const QString& l : out.split('\n'))
        if (l.contains(QStringLiteral(" → ")))
            lines << l;
    return lines;
}

// `station` running beside the test, its output gathered as it comes; ended if still running
// when the test lets it go.
class Background : public QObject {
public:
    QProcess process;
    QByteArray out;
    QByteArray err;

    explicit Background(const QStringList& args) {
        connect(&process, &QProcess::readyReadStandardOutput, this,
                [this] { out += process.readAllStandardOutput(); });
        connect(&process, &QProcess::readyReadStandardError, this,
                [this] { err += process.readAllStandardError(); });
        process.start(QStringLiteral(STATION_BIN), args);
    }
    // Asked to end first, as a service is, so that it lets its ports and files go.
    ~Background() override {
        if (process.state() == QProcess::NotRunning)
            return;
        signal(SIGTERM);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    QString output() const { return QString::fromUtf8(out); }
    QString everything() const { return QString::fromUtf8(out + err); }
    // Waits for the end; its exit status, -1 when it did not end in time or crashed.
    int exitCode(int ms = 30000) {
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(ms))
            return -1;
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    void signal(int number) { ::kill(pid_t(process.processId()), number); }
};

} // namespace stationprocess
