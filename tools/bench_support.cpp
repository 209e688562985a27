#include "bench_support.h"

#include <QEventLoop>
#include <QProcess>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

constexpr int kRoundTrips = 1000;

} // namespace

double seconds(BenchClock::time_point since) {
    return std::chrono::duration<double>(BenchClock::now() - since).count();
}

double msSince(BenchClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - t0).count();
}

QByteArray reading(int product, qint64 preLabel, int pieces, int grams) {
    return (QString::number(product).rightJustified(9, u'0') +
            QString::number(preLabel).rightJustified(10, u'0') + QStringLiteral("R1 ") +
            QString::number(pieces).rightJustified(2, u'0') + u'%' + QString::number(grams) + u'g')
        .toLatin1();
}

const QByteArray& acceptedAnswer() {
    static const QByteArray bytes = QByteArray("200: Transa\xE7\xE3o OK");
    return bytes;
}

QString connectConveyor(QTcpSocket& socket, quint16 port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return socket.errorString();
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return QString();
}

bool readAtLeast(QTcpSocket& socket, QByteArray& got, qsizetype size) {
    while (got.size() < size) {
        if (!socket.waitForReadyRead(10000))
            return false;
        got += socket.readAll();
    }
    return true;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    if (q == 0.5) {
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    const size_t idx = size_t(std::ceil(q * double(v.size()))) - 1;
    return v[std::min(v.size() - 1, idx)];
}

Floor floorOf(const std::vector<double>& ms) {
    return {int(ms.size()), percentile(ms, 0.5), percentile(ms, 0.99)};
}

Floor roundTripFloor(const QByteArray& message, const QByteArray& answer, int warmUp) {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("round-trip floor: cannot listen on 127.0.0.1: " +
                                 server.errorString().toStdString());
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) { // a child of the server
            auto pending = std::make_shared<qsizetype>(0);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, pending, &message, &answer] {
                for (*pending += socket->readAll().size(); *pending >= message.size();
                     *pending -= message.size()) {
                    socket->write(answer);
                    socket->flush();
                }
            });
        }
    });

    const quint16 port = server.serverPort();
    std::vector<double> ms;
    QString failure;
    QEventLoop loop;
    std::thread peerThread([&] {
        QTcpSocket socket;
        if (const QString why = connectConveyor(socket, port); !why.isEmpty())
            failure = QStringLiteral("cannot connect: %1").arg(why);
        for (int k = 0; failure.isEmpty() && k < warmUp + kRoundTrips; ++k) {
            QByteArray got;
            const auto t0 = BenchClock::now();
            socket.write(message);
            socket.flush();
            if (!readAtLeast(socket, got, answer.size()))
                failure = QStringLiteral("no answer within 10 s: %1").arg(socket.errorString());
            else if (k >= warmUp)
                ms.push_back(msSince(t0));
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    peerThread.join();
    if (!failure.isEmpty())
        throw std::runtime_error("round-trip floor: " + failure.toStdString());
    return floorOf(ms);
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

Command runCommand(const QString& station, const QStringList& args, int timeoutMs) {
    QProcess p;
    p.start(station, args);
    Command c;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        c.err = QStringLiteral("station %1: %2").arg(args.join(u' '), p.errorString()).toUtf8();
        return c;
    }
    c.out = p.readAllStandardOutput();
    c.err = p.readAllStandardError();
    c.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return c;
}

void stopProcess(QProcess& process, int graceMs) {
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished();
    }
}
