#pragma once

// What the benchmarks share: how a size is written, where their databases are built, the readings
// and answers of the Torfresma link, percentiles and the round-trip floor.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

class QProcess;
class QTcpSocket;

using BenchClock = std::chrono::steady_clock;

double seconds(BenchClock::time_point since);
double msSince(BenchClock::time_point t0);

// A reading string: product, pre-label, "R1 ", pieces, "%", grams, "g".
QByteArray reading(int product, qint64 preLabel, int pieces, int grams);
// "200: Transação OK", as the link writes it (Windows-1252).
const QByteArray& acceptedAnswer();

// The conveyor's end of a link: blocking calls on a socket of the calling thread, its writes sent
// at once. An empty answer when connected, else why not.
QString connectConveyor(QTcpSocket& socket, quint16 port);
// Reads until `got` holds at least `size` bytes; false when 10 s pass without any.
bool readAtLeast(QTcpSocket& socket, QByteArray& got, qsizetype size);

// What a finished `station` command said: its exit status (-1 when it did not end within the
// time or crashed), standard output and standard error (or why it could not run).
struct Command {
    int exitCode = -1;
    QByteArray out, err;
};
Command runCommand(const QString& station, const QStringList& args, int timeoutMs = 120000);
// Asks a running program to end (SIGTERM), as a service is; kills it when it has not ended within
// `graceMs`.
void stopProcess(QProcess& process, int graceMs);

// A TCP port of 127.0.0.1 that nothing listens on at the moment of the call.
quint16 freePort();

// The q-th quantile (0.5: the median, halfway between the middle two of an even count).
double percentile(std::vector<double> v, double q);

struct Floor {
    int count = 0;
    double medianMs = 0, p99Ms = 0;
};
Floor floorOf(const std::vector<double>& ms);

// A server on the calling thread's event loop answers each `message`-sized message with `answer`
// as soon as the message is whole; a conveyor on a thread of its own drives it as a station's
// conveyor does (send, wait for the whole answer, send the next), `warmUp` times and then 1000
// times measured. It does not depend on a database. Throws std::runtime_error.
Floor roundTripFloor(const QByteArray& message, const QByteArray& answer, int warmUp);

// 10000 as "10k", 1000000 as "1M".
inline QString sizeName(qint64 n) {
    if (n >= 1000000 && n % 1000000 == 0)
        return QStringLiteral("%1M").arg(n / 1000000);
    if (n >= 1000 && n % 1000 == 0)
        return QStringLiteral("%1k").arg(n / 1000);
    return QString::number(n);
}

// The folder the databases are built in: `folder` (created when missing), or a new temporary one
// that goes away afterwards unless `keep`. Empty (after saying why) when it cannot be had.
inline QString benchmarkFolder(QString folder, bool keep, const QString& name,
                               std::optional<QTemporaryDir>& temporary) {
    if (folder.isEmpty()) {
        temporary.emplace(QDir(QDir::tempPath()).filePath(name + QStringLiteral("-XXXXXX")));
        if (!temporary->isValid()) {
            std::fprintf(stderr, "cannot create a temporary folder under %s\n", qPrintable(QDir::tempPath()));
            return QString();
        }
        temporary->setAutoRemove(!keep);
        return temporary->path();
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return QString();
    }
    return folder;
}
