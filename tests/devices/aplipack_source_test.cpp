// The Aplipack link over TCP: the station connects to the conveyor's host, takes each new message
// as a box, leaves a repeated one alone, and says so when the host cannot be reached.
#include "aplipack_source.h"
#include "device_messages.h"
#include "last_conveyor_message.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

bool deliverUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// next() on a thread of its own while the main thread delivers the socket's events.
std::optional<ReadingSource::Reading> nextReading(AplipackSource& source) {
    auto result = std::async(std::launch::async, [&] { return source.next(); });
    deliverUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                 10000);
    if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        source.stop();
        result.wait();
        return std::nullopt;
    }
    return result.get();
}

} // namespace

class AplipackSourceTest : public QObject {
    Q_OBJECT

private slots:
    void takesEachNewMessageOnce() {
        QTcpServer host;
        QVERIFY(host.listen(QHostAddress::LocalHost));
        AplipackSource source(std::make_shared<LastConveyorMessage>());
        QStringList warnings;
        // Said on the reading thread, looked at on this one.
        std::mutex ignoredMutex;
        std::vector<std::u16string> ignoredTexts;
        source.warn = [&](QString text) { warnings << text; };
        source.ignored = [&](QString text) {
            std::lock_guard lock(ignoredMutex);
            ignoredTexts.push_back(text.toStdU16String());
        };
        const auto ignored = [&] {
            std::lock_guard lock(ignoredMutex);
            QStringList texts;
            for (const std::u16string& t : ignoredTexts)
                texts << QString::fromStdU16String(t);
            return texts;
        };
        source.findPreLabelByCode = [](const QString& code) {
            return ReadingSource::PreLabel{code == u"ALF0001", 1100000002, 2};
        };
        source.findLine = [](int line) { return ReadingSource::Line{line == 2, 0}; };
        QString error;
        QVERIFY(source.open({QStringLiteral("127.0.0.1"), int(host.serverPort())}, &error));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QVERIFY(deliverUntil([&] { return host.hasPendingConnections(); }));
        QTcpSocket* conveyor = host.nextPendingConnection();

        const QByteArray message = "xxALF0001x000101R04x20.80";
        conveyor->write(message);
        auto reading = nextReading(source);
        QVERIFY(reading);
        QCOMPARE(reading->text, QStringLiteral("0000001011100000002R1R04%20800g"));
        QCOMPARE(reading->lineId, 2);

        // The same message again is not a box; the next different one is. The message already
        // taken is not said to repeat while the next turn waits.
        std::atomic<int> polls{0};
        source.log = [&](QString line) {
            if (line == u"Aguardando Valor")
                ++polls;
        };
        auto waiting = std::async(std::launch::async, [&] { return source.next(); });
        QVERIFY(deliverUntil([&] { return polls > 0; }));
        QVERIFY(ignored().isEmpty());
        conveyor->write(message);
        QVERIFY(deliverUntil([&] { return !ignored().isEmpty(); }));
        QCOMPARE(ignored(), QStringList{QString::fromLatin1(message)});
        QVERIFY(waiting.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout);
        conveyor->write("NO LEIDO");
        QVERIFY(deliverUntil(
            [&] { return waiting.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const auto notRead = waiting.get();
        QVERIFY(notRead);
        QCOMPARE(int(notRead->error), int(ReadingSource::ReadingError::NotRead));
        QCOMPARE(notRead->text, QStringLiteral("NO LEIDO"));

        // A stop ends the wait.
        auto stopped = std::async(std::launch::async, [&] { return source.next(); });
        source.stop();
        QVERIFY(stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        QVERIFY(!stopped.get());
    }

    // A host that is not there when the line opens is said, and connected to once it listens; a
    // host that restarts is connected to again, and its next message is a box. Each change of the
    // link is said once.
    void hostAwayThenBack() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close(); // nobody listens there now
        AplipackSource source(std::make_shared<LastConveyorMessage>());
        source.findPreLabelByCode = [](const QString& code) {
            return ReadingSource::PreLabel{code == u"ALF0001", 1100000002, 2};
        };
        source.findLine = [](int line) { return ReadingSource::Line{line == 2, 0}; };
        QStringList warnings;
        QList<LinkState> states;
        source.warn = [&](QString text) { warnings << text; };
        source.linkChanged = [&](LinkStatus link) { states << link.state; }; // the main thread's
        QString error;
        QVERIFY(source.open({QStringLiteral("127.0.0.1"), port}, &error)); // the cycle still runs
        QCOMPARE(warnings,
                 QStringList{devicemessages::portMissing(QStringLiteral("127.0.0.1:%1").arg(port))});
        QCOMPARE(states, QList<LinkState>{LinkState::Reconnecting});

        QTcpServer host;
        QVERIFY(host.listen(QHostAddress::LocalHost, port));
        QVERIFY(deliverUntil([&] { return host.hasPendingConnections(); }));
        QTcpSocket* first = host.nextPendingConnection();
        QVERIFY(deliverUntil([&] { return states.size() == 2; }));
        QCOMPARE(states.last(), LinkState::Connected);

        // The host restarts: its connection goes, and it listens again a moment later.
        host.close();
        first->abort();
        QVERIFY(deliverUntil([&] { return states.size() == 3; }));
        QCOMPARE(states.last(), LinkState::Reconnecting);
        QVERIFY(host.listen(QHostAddress::LocalHost, port));
        QVERIFY(deliverUntil([&] { return host.hasPendingConnections(); }, 15000));
        QTcpSocket* second = host.nextPendingConnection();
        QVERIFY(deliverUntil([&] { return states.size() == 4; }));
        QCOMPARE(states.last(), LinkState::Connected);
        second->write("xxALF0001x000101R04x20.80");
        const auto reading = nextReading(source);
        QVERIFY(reading);
        QCOMPARE(reading->text, QStringLiteral("0000001011100000002R1R04%20800g"));

        source.close();
        QVERIFY(deliverUntil([&] { return states.size() == 5; }));
        QCOMPARE(states.last(), LinkState::Absent);
    }
};

QTEST_GUILESS_MAIN(AplipackSourceTest)
#include "aplipack_source_test.moc"
