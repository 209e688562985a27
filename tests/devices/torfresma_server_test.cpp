// The Torfresma server with real conveyor peers on 127.0.0.1: readings in pieces and in bulk, each
// answered on the connection it came on, refused addresses, disconnections, answers that cannot go
// out, re-listening, handing the port over while clients stay, floods, and answers from a reading
// thread.
#include "torfresma_server.h"

#include <QHostAddress>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace {

const QByteArray kReading("0000012340000987654R1 12%12500g");
const QByteArray kOther("0000056780000111222C2 03%980g");
const QString kAccepted = QStringLiteral("200: Transação OK");
// The same text as it goes over the wire, one byte per character: E7 is "ç" and E3 is "ã". In
// UTF-8 they would take two bytes each, and the byte counts checked below would be wrong.
const QByteArray kAcceptedBytes("200: Transa\xE7\xE3o OK");
const QString kRejected =
    QStringLiteral("400: ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)");
// The literal is split after \xF3 because a hex escape takes in as many hex digits as follow, and
// the "d" of "digo" is one.
const QByteArray kRejectedBytes("400: ERROR_0005: C\xF3"
                                "digo com etiqueta de caixa gerada (Caixa j\xE1 utilizada)");

// A thread that is joined whatever way the test leaves, so that a failed check cannot abort the run.
struct ScopedThread {
    std::thread thread;
    // The lambdas capture locals of the test by reference, so a ScopedThread has to be declared
    // after everything its lambda uses; it is then destroyed, and joined, first.
    template <typename F> explicit ScopedThread(F&& f) : thread(std::forward<F>(f)) {}
    ~ScopedThread() { join(); }
    // A test may join early to read results, and the destructor calls this again. The check makes
    // the second call do nothing; joining a thread twice would throw.
    void join() {
        if (thread.joinable())
            thread.join();
    }
};

// A part of the line is enough, so tests need not know the exact wording or a changing number. The
// spy must be on a signal whose first argument is the text.
bool logged(const QSignalSpy& log, const QString& part) {
    for (const QList<QVariant>& line : log) {
        if (line.at(0).toString().contains(part))
            return true;
    }
    return false;
}

// For failure messages: when an expected line is missing, the test prints what was logged instead.
QString lines(const QSignalSpy& log) {
    QStringList all;
    for (const QList<QVariant>& line : log)
        all << line.at(0).toString();
    return all.join(QLatin1Char('\n'));
}

} // namespace

// The server and its peers live on the test's own thread, so the server takes in connections and
// data only while events are processed. qWaitFor, the QTRY macros and QSignalSpy::wait do that; a
// plain sleep or join would hold the server still.
class TorfresmaServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTcpSocket> connectPeer(quint16 port) {
        auto peer = std::make_unique<QTcpSocket>();
        peer->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        // The operating system completes the handshake by itself, so this succeeds before the
        // server has seen the connection. A connected peer is therefore not yet a client.
        if (!peer->waitForConnected(5000))
            return nullptr;
        return peer;
    }

    // A conveyor the server has taken in as its `count`-th client.
    std::unique_ptr<QTcpSocket> connectClient(TorfresmaServer& server, int count) {
        auto peer = connectPeer(server.serverPort());
        if (!peer)
            return nullptr;
        // Waits for exactly this number of clients, so pass the count expected afterwards: 1 again
        // if the earlier client has left. Connecting one after the other also fixes the connection
        // numbers.
        if (!QTest::qWaitFor([&] { return server.clientCount() == count; }, 5000))
            return nullptr;
        return peer;
    }

    // The next reading, waited for; nothing when none came in time.
    static std::optional<TorfresmaMessage> nextMessage(TorfresmaServer& server) {
        if (!QTest::qWaitFor([&] { return server.hasMessage(); }, 5000))
            return std::nullopt;
        return server.takeMessage();
    }

    // The text of the oldest reading, or a mark that cannot be a reading when there is none.
    static QString takeText(TorfresmaServer& server) {
        // A check on the returned text then fails with a readable value when the queue is empty,
        // instead of reading an empty optional.
        const std::optional<TorfresmaMessage> message = server.takeMessage();
        return message ? message->text : QStringLiteral("<nenhuma leitura>");
    }

    // Proves that `peer` heard nothing so far: a mark answered on its connection is all it reads.
    static void hearsOnlyTheMark(TorfresmaServer& server, quint64 connection, QTcpSocket& peer) {
        // Bytes on one connection arrive in the order they were written, so an earlier stray
        // answer would stand before the mark. `connection` must be the one that belongs to `peer`,
        // or the wait below fails.
        QVERIFY(server.answerAndWait(connection, QStringLiteral("400: marca"), 0));
        // The mark is 10 bytes long. If anything else had been sent, more bytes would be available
        // and this comparison would run into its time limit.
        QTRY_COMPARE(peer.bytesAvailable(), qint64(10));
        QCOMPARE(peer.readAll(), QByteArray("400: marca"));
    }

    static void listenAnywhere(TorfresmaServer& server, const QString& allowedHost = QString()) {
        QString error;
        // Port 0 lets the system choose a free port, so tests can run beside each other; the
        // chosen one is read back with serverPort().
        QVERIFY2(server.listen(0, allowedHost, &error), qPrintable(error));
        QVERIFY(server.isListening());
        QVERIFY(server.serverPort() != 0);
    }

private slots:
    void aReadingSplitOverTwoWritesArrivesWhole() {
        TorfresmaServer server;
        listenAnywhere(server);
        QSignalSpy arrived(&server, &TorfresmaServer::messageArrived);
        auto peer = connectClient(server, 1);
        QVERIFY(peer);
        peer->write(kReading.left(12));
        // Waiting until the 12 bytes have reached the server keeps the two writes apart. Without
        // it both could arrive in one read, and nothing would be put together.
        QTRY_COMPARE(server.pendingBytes(), 12);
        QCOMPARE(arrived.count(), 0);
        QVERIFY(!server.hasMessage());
        peer->write(kReading.mid(12));
        QVERIFY(arrived.wait(5000));
        const std::optional<TorfresmaMessage> message = server.takeMessage();
        QVERIFY(message);
        QCOMPARE(message->text, QString::fromLatin1(kReading));
        QCOMPARE(message->connection, quint64(1)); // numbered from 1
        QCOMPARE(server.pendingBytes(), 0);
    }

    void readingsInOneWriteAreQueuedOneByOne() {
        TorfresmaServer server;
        listenAnywhere(server);
        QSignalSpy arrived(&server, &TorfresmaServer::messageArrived);
        auto peer = connectClient(server, 1);
        QVERIFY(peer);
        // The second carries a Windows-1252 byte at position 22, which the cycle does not read.
        QByteArray second = kOther;
        second[21] = '\xC7';
        peer->write("\r\n" + kReading + "\r\n" + second + "\r\n");
        // The signal comes once per reading, not once per block of data, so a receiver that takes
        // one reading for each signal leaves none behind.
        QTRY_COMPARE(arrived.count(), 2);
        QVERIFY(server.hasMessage());
        QCOMPARE(takeText(server), QString::fromLatin1(kReading));
        // Byte C7 must come out as "Ç". It is not valid UTF-8 in this place, so decoding the text
        // as UTF-8 would lose it.
        QCOMPARE(takeText(server), QStringLiteral("0000056780000111222C2Ç03%980g"));
        // With nothing queued, takeMessage() returns an empty optional at once and does not wait.
        QVERIFY(!server.takeMessage());
        QVERIFY(!server.hasMessage());
    }

    void eachClientKeepsItsOwnPieces() {
        TorfresmaServer server;
        listenAnywhere(server);
        QSignalSpy arrived(&server, &TorfresmaServer::messageArrived);
        auto first = connectClient(server, 1);
        QVERIFY(first);
        auto second = connectClient(server, 2);
        QVERIFY(second);
        first->write(kReading.left(10));
        // The first client's piece has to be inside the server before the second client writes.
        // With one buffer for both, the second reading would be appended to those 10 bytes.
        QTRY_COMPARE(server.pendingBytes(), 10);
        second->write(kOther);
        QVERIFY(arrived.wait(5000));
        const std::optional<TorfresmaMessage> fromSecond = server.takeMessage();
        QVERIFY(fromSecond);
        QCOMPARE(fromSecond->text, QString::fromLatin1(kOther));
        QCOMPARE(fromSecond->connection, quint64(2));
        first->write(kReading.mid(10));
        QVERIFY(arrived.wait(5000));
        const std::optional<TorfresmaMessage> fromFirst = server.takeMessage();
        QVERIFY(fromFirst);
        QCOMPARE(fromFirst->text, QString::fromLatin1(kReading));
        QCOMPARE(fromFirst->connection, quint64(1));
    }

    void theAnswerGoesBackOnTheReadingsConnectionOnly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("fromSecond");
        QTest::newRow("accepted, first conveyor") << kAccepted << kAcceptedBytes << false;
        QTest::newRow("accepted, second conveyor") << kAccepted << kAcceptedBytes << true;
        QTest::newRow("rejected, first conveyor") << kRejected << kRejectedBytes << false;
        QTest::newRow("rejected, second conveyor") << kRejected << kRejectedBytes << true;
    }
    void theAnswerGoesBackOnTheReadingsConnectionOnly() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, fromSecond);
        TorfresmaServer server;
        listenAnywhere(server);
        auto first = connectClient(server, 1);
        QVERIFY(first);
        auto second = connectClient(server, 2);
        QVERIFY(second);
        // The roles are swapped by the row. With answers from the first connection alone, a server
        // that always wrote to its oldest client would pass.
        QTcpSocket& sender = fromSecond ? *second : *first;
        QTcpSocket& other = fromSecond ? *first : *second;
        sender.write(kReading);
        const std::optional<TorfresmaMessage> reading = nextMessage(server);
        QVERIFY(reading);
        // On the server's own thread the write is immediate, even with no time to wait.
        QVERIFY(server.answerAndWait(reading->connection, text, 0));
        QTRY_COMPARE(sender.bytesAvailable(), bytes.size());
        QCOMPARE(sender.readAll(), bytes);
        // The other conveyor heard nothing: the answer to its own reading is all it gets.
        other.write(kOther);
        const std::optional<TorfresmaMessage> otherReading = nextMessage(server);
        QVERIFY(otherReading);
        QVERIFY(otherReading->connection != reading->connection);
        hearsOnlyTheMark(server, otherReading->connection, other);
        // The mark for the other conveyor must not have reached the sender, which shows the
        // separation in the opposite direction too.
        QCOMPARE(sender.bytesAvailable(), 0);
    }

    void onlyTheAllowedHostIsAccepted_data() {
        QTest::addColumn<QString>("allowedHost");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("any host") << QString() << true;
        QTest::newRow("the peer's address") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("the peer's address, blanks around") << QStringLiteral(" 127.0.0.1 ") << true;
        QTest::newRow("the peer's address, IPv4-mapped") << QStringLiteral("::ffff:127.0.0.1") << true;
        // A name is accepted as well as an address. The server resolves it when it starts to
        // listen; listeningFailsWithItsReason covers a name that cannot be resolved.
        QTest::newRow("a name of the peer") << QStringLiteral("localhost") << true;
        // Also an address of this machine, but the peer's connection comes from 127.0.0.1. Being
        // local is not enough; the address has to match.
        QTest::newRow("another address") << QStringLiteral("127.0.0.2") << false;
    }
    void onlyTheAllowedHostIsAccepted() {
        QFETCH(QString, allowedHost);
        QFETCH(bool, accepted);
        TorfresmaServer server;
        QSignalSpy log(&server, &TorfresmaServer::logLine);
        QSignalSpy refused(&server, &TorfresmaServer::peerRefused);
        QSignalSpy arrived(&server, &TorfresmaServer::messageArrived);
        listenAnywhere(server, allowedHost);
        // connectPeer and not connectClient: a refused peer does not become a client, so waiting
        // for the client count would fail in that row.
        auto peer = connectPeer(server.serverPort());
        QVERIFY(peer);
        peer->write(kReading);
        if (accepted) {
            QVERIFY(arrived.wait(5000));
            QCOMPARE(takeText(server), QString::fromLatin1(kReading));
            QCOMPARE(server.clientCount(), 1);
            QCOMPARE(refused.count(), 0);
        } else {
            // Even a refused peer gets connected first, because the address is checked after the
            // system has accepted it. The refusal then shows in the signal, the log line and the
            // closed connection.
            QTRY_COMPARE(refused.count(), 1);
            QCOMPARE(refused.at(0).at(0).toString(), QStringLiteral("127.0.0.1"));
            QVERIFY2(
                logged(log, QStringLiteral("Conexão recusada de 127.0.0.1: não é o endereço da esteira")),
                qPrintable(lines(log)));
            QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
            QCOMPARE(server.clientCount(), 0);
            // The peer wrote its reading before it was turned away. None of it may reach the
            // queue.
            QCOMPARE(arrived.count(), 0);
            QVERIFY(!server.hasMessage());
        }
    }

    void listeningFailsWithItsReason_data() {
        QTest::addColumn<bool>("busyPort");
        QTest::addColumn<QString>("allowedHost");
        QTest::addColumn<QString>("reason");
        QTest::newRow("port in use") << true << QString()
                                     << QStringLiteral("Não foi possível escutar na porta");
        // Names under .invalid are reserved and do not resolve, so this row needs no particular
        // network.
        QTest::newRow("host name that does not resolve")
            << false << QStringLiteral("esteira.invalid")
            << QStringLiteral("Não foi possível resolver o endereço da esteira \"esteira.invalid\"");
    }
    void listeningFailsWithItsReason() {
        QFETCH(bool, busyPort);
        QFETCH(QString, allowedHost);
        QFETCH(QString, reason);
        QTcpServer other;
        quint16 port = 0;
        if (busyPort) {
            // The other server holds the port for the whole test, so listening on the same number
            // has to fail.
            QVERIFY(other.listen(QHostAddress::Any, 0));
            port = other.serverPort();
        }
        TorfresmaServer server;
        QString error;
        QVERIFY(!server.listen(port, allowedHost, &error));
        QVERIFY2(error.startsWith(reason), qPrintable(error));
        // The reason names the port, so whoever reads the message knows which number is taken.
        if (busyPort)
            QVERIFY2(error.contains(QString::number(port)), qPrintable(error));
        QVERIFY(!server.isListening());
    }

    void aClientLeavingMidReadingLosesOnlyThatPiece() {
        TorfresmaServer server;
        listenAnywhere(server);
        QSignalSpy log(&server, &TorfresmaServer::logLine);
        QSignalSpy arrived(&server, &TorfresmaServer::messageArrived);
        auto leaving = connectClient(server, 1);
        QVERIFY(leaving);
        leaving->write(kOther + "\r\n" + kReading.left(20));
        // 20 pending bytes mean that the complete reading before them has already been split off
        // and queued.
        QTRY_COMPARE(server.pendingBytes(), 20);
        leaving->disconnectFromHost();
        QTRY_COMPARE(server.clientCount(), 0);
        // The piece goes with its client. If it stayed, the count would not return to 0.
        QCOMPARE(server.pendingBytes(), 0);
        QVERIFY2(logged(log, QStringLiteral("leitura incompleta descartada, 20 bytes")),
                 qPrintable(lines(log)));

        auto next = connectClient(server, 1);
        QVERIFY(next);
        // The rest of the first client's reading is 11 bytes long. If the server had kept the 20
        // bytes, the two parts would now form a whole reading.
        next->write(kReading.mid(20) + "\r\n" + kReading);
        QTRY_COMPARE(arrived.count(), 2);
        // The complete reading of the client that left is still there, with its own connection;
        // its piece is not.
        const std::optional<TorfresmaMessage> left = server.takeMessage();
        QVERIFY(left);
        QCOMPARE(left->text, QString::fromLatin1(kOther));
        const std::optional<TorfresmaMessage> joined = server.takeMessage();
        QVERIFY(joined);
        // The "g" of the 11-byte rest is at position 11, too early to end a reading. So it runs on
        // through the line end to the next "g", and 11 + 2 + 31 = 44 bytes come out as one
        // message.
        QCOMPARE(joined->text, QString::fromLatin1(kReading.mid(20) + "\r\n" + kReading));
        QVERIFY(joined->connection != left->connection);
        QVERIFY(!server.hasMessage());
    }

    void closeThenListenAgainOnTheSamePort() {
        TorfresmaServer server;
        listenAnywhere(server);
        const quint16 port = server.serverPort();
        QSignalSpy arrived(&server, &TorfresmaServer::messageArrived);
        auto before = connectClient(server, 1);
        QVERIFY(before);
        // This reading is deliberately not taken, so that close() finds one in the queue.
        before->write(kReading);
        QVERIFY(arrived.wait(5000));

        server.close();
        server.close(); // harmless
        QVERIFY(!server.isListening());
        QCOMPARE(server.clientCount(), 0);
        QVERIFY(!server.hasMessage()); // its connection is gone, nobody could hear the answer
        QTRY_COMPARE(before->state(), QAbstractSocket::UnconnectedState);

        QString error;
        QVERIFY2(server.listen(port, QStringLiteral("127.0.0.1"), &error), qPrintable(error));
        // The same number again, with no pause in between: closing has to release the port at
        // once, although the old peer may not have noticed yet.
        QCOMPARE(server.serverPort(), port);
        auto after = connectClient(server, 1);
        QVERIFY(after);
        after->write(kOther);
        const std::optional<TorfresmaMessage> reading = nextMessage(server);
        QVERIFY(reading);
        QCOMPARE(reading->text, QString::fromLatin1(kOther));
        // Numbers go on across a close, so a late answer for the first conveyor cannot reach this one.
        QCOMPARE(reading->connection, quint64(2));
        // Connection 1 belonged to the conveyor from before the close. The answer is refused, not
        // passed on to the client that is connected now.
        QVERIFY(!server.answerAndWait(1, kRejected, 0));
        QVERIFY(server.answerAndWait(reading->connection, kAccepted, 0));
        QTRY_COMPARE(after->bytesAvailable(), kAcceptedBytes.size());
        QCOMPARE(after->readAll(), kAcceptedBytes);
    }

    // The gentle counterpart to close(): close() drops the clients and the queued readings, while
    // stopListening() gives up the port and keeps both, so a box in progress can still be
    // answered.
    void stopListeningKeepsTheClientsAndHandsOverThePort() {
        TorfresmaServer server;
        QSignalSpy log(&server, &TorfresmaServer::logLine);
        server.stopListening(); // not listening yet: nothing to tell
        QCOMPARE(log.count(), 0);
        listenAnywhere(server);
        const quint16 port = server.serverPort();
        auto peer = connectClient(server, 1);
        QVERIFY(peer);
        peer->write(kReading + "\r\n" + kOther + "\r\n");
        QTRY_COMPARE(server.hasMessage(), true);
        const std::optional<TorfresmaMessage> taken = server.takeMessage(); // the box in progress
        QVERIFY(taken);
        // The first wait may have ended with just one reading queued. This one makes sure that the
        // second is in the queue before listening stops.
        QTRY_COMPARE(server.hasMessage(), true);

        // Clears the lines about listening and connecting, so that the count of 1 below covers the
        // two stop calls alone.
        log.clear();
        server.stopListening();
        server.stopListening(); // harmless, told once
        QVERIFY(!server.isListening());
        QCOMPARE(server.clientCount(), 1);
        QCOMPARE(log.count(), 1);
        QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("Porta da esteira fechada para novas conexões"));
        // The reading queued before the stop is still there.
        const std::optional<TorfresmaMessage> queued = server.takeMessage();
        QVERIFY(queued);
        QCOMPARE(queued->text, QString::fromLatin1(kOther));

        QTcpSocket refused;
        refused.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        QVERIFY(!refused.waitForConnected(5000));
        // The system itself turns the connection away because no socket listens on the port. A
        // connection that is accepted and then closed would not give this error.
        QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);
        QCOMPARE(server.clientCount(), 1);

        // The next cycle's server takes the port while this one still holds its conveyor.
        TorfresmaServer next;
        QString error;
        QVERIFY2(next.listen(port, QStringLiteral("127.0.0.1"), &error), qPrintable(error));
        QCOMPARE(next.serverPort(), port);
        auto newcomer = connectClient(next, 1);
        QVERIFY(newcomer);
        QCOMPARE(server.clientCount(), 1);

        // Both answers still reach the conveyor of the old server, in order.
        QVERIFY(server.answerAndWait(taken->connection, kAccepted, 0));
        QVERIFY(server.answerAndWait(queued->connection, kRejected, 0));
        // The two answers follow each other without a separator, so comparing the joined bytes
        // checks their order as well as their content.
        const QByteArray both = kAcceptedBytes + kRejectedBytes;
        QTRY_COMPARE(peer->bytesAvailable(), both.size());
        QCOMPARE(peer->readAll(), both);
        // And its readings still come in there, not to the new server.
        peer->write(kReading);
        const std::optional<TorfresmaMessage> later = nextMessage(server);
        QVERIFY(later);
        // The old connection keeps its number and its framing after the stop, so the later reading
        // can be answered like the earlier ones.
        QCOMPARE(later->connection, taken->connection);
        QVERIFY(!next.hasMessage());
    }

    void answersFromAnotherThreadArrive_data() {
        QTest::addColumn<bool>("toSecond");
        QTest::newRow("first conveyor") << false;
        QTest::newRow("second conveyor") << true;
    }
    void answersFromAnotherThreadArrive() {
        QFETCH(bool, toSecond);
        TorfresmaServer server;
        listenAnywhere(server);
        auto first = connectClient(server, 1);
        QVERIFY(first);
        auto second = connectClient(server, 2);
        QVERIFY(second);
        first->write(kReading);
        const std::optional<TorfresmaMessage> fromFirst = nextMessage(server);
        QVERIFY(fromFirst);
        second->write(kOther);
        const std::optional<TorfresmaMessage> fromSecond = nextMessage(server);
        QVERIFY(fromSecond);
        const quint64 target = toSecond ? fromSecond->connection : fromFirst->connection;
        QTcpSocket& hearing = toSecond ? *second : *first;
        QTcpSocket& other = toSecond ? *first : *second;
        // -1 means the thread has not finished, so 0 and 1 are real results. It is atomic because
        // two threads use it.
        std::atomic<int> result{-1};
        // The thread waits inside answerAndWait until the server's thread has written. The test
        // must therefore process events, as the QTRY line does, before it joins; joining first
        // would block the server and let the 5 seconds run out.
        ScopedThread answering([&] { result = server.answerAndWait(target, kRejected, 5000) ? 1 : 0; });
        QTRY_COMPARE(hearing.bytesAvailable(), kRejectedBytes.size());
        QCOMPARE(hearing.readAll(), kRejectedBytes);
        answering.join();
        QCOMPARE(result.load(), 1);
        hearsOnlyTheMark(server, toSecond ? fromFirst->connection : fromSecond->connection, other);
    }

    void aReadingThreadWakesTakesAndAnswers() {
        TorfresmaServer server;
        listenAnywhere(server);
        // A semaphore remembers a release that comes before anyone waits, so the thread cannot
        // miss a reading that arrives early.
        QSemaphore wake;
        // As the reading thread does: a direct connection to a thread-safe wake.
        connect(
            &server, &TorfresmaServer::messageArrived, &server, [&] { wake.release(); },
            Qt::DirectConnection);
        auto idle = connectClient(server, 1); // the oldest connection, which must not hear the answer
        QVERIFY(idle);
        auto peer = connectClient(server, 2);
        QVERIFY(peer);
        // A plain optional, written by the thread. The test may read it only after join(), which
        // orders the two accesses.
        std::optional<TorfresmaMessage> taken;
        std::atomic<bool> answered{false};
        ScopedThread reading([&] {
            // The time limit lets the thread end when no reading comes; otherwise the join at the
            // end of the test would hang.
            if (!wake.tryAcquire(1, 5000))
                return;
            taken = server.takeMessage();
            answered = taken && server.answerAndWait(taken->connection, kAccepted, 5000);
        });
        peer->write(kReading);
        QTRY_COMPARE(peer->bytesAvailable(), kAcceptedBytes.size());
        QCOMPARE(peer->readAll(), kAcceptedBytes);
        reading.join();
        QVERIFY(taken);
        QCOMPARE(taken->text, QString::fromLatin1(kReading));
        QVERIFY(answered);
        QCOMPARE(idle->bytesAvailable(), 0);
    }

    void anAnswerThatCannotGoOutIsNotSent_data() {
        QTest::addColumn<int>("target"); // -1: the connection of a conveyor that has left
        QTest::addColumn<bool>("fromAnotherThread");
        QTest::addColumn<QString>("reason");
        // Two different reasons: a connection that existed and has ended, and a number that was
        // not given to a connection in this test.
        const QString gone = QStringLiteral("conexão já encerrada");
        const QString unknown = QStringLiteral("conexão desconhecida");
        QTest::newRow("closed connection, own thread") << -1 << false << gone;
        QTest::newRow("closed connection, another thread") << -1 << true << gone;
        QTest::newRow("connection 0, own thread") << 0 << false << unknown;
        QTest::newRow("connection 0, another thread") << 0 << true << unknown;
        QTest::newRow("connection never made, own thread") << 7 << false << unknown;
        QTest::newRow("connection never made, another thread") << 7 << true << unknown;
    }
    void anAnswerThatCannotGoOutIsNotSent() {
        QFETCH(int, target);
        QFETCH(bool, fromAnotherThread);
        QFETCH(QString, reason);
        TorfresmaServer server;
        listenAnywhere(server);
        QSignalSpy log(&server, &TorfresmaServer::logLine);
        auto leaving = connectClient(server, 1);
        QVERIFY(leaving);
        leaving->write(kReading);
        const std::optional<TorfresmaMessage> reading = nextMessage(server);
        QVERIFY(reading);
        // For -1 this value is meaningless and is replaced below by the number of the conveyor
        // that leaves.
        quint64 connection = quint64(target);
        if (target < 0) {
            connection = reading->connection;
            leaving->disconnectFromHost();
            QTRY_COMPARE(server.clientCount(), 0);
        }
        // A conveyor is connected in each row while the answer fails, so an answer sent to the
        // wrong client would have somewhere to go and would be noticed.
        auto later = connectClient(server, target < 0 ? 1 : 2);
        QVERIFY(later);
        later->write(kOther);
        const std::optional<TorfresmaMessage> laterReading = nextMessage(server);
        QVERIFY(laterReading);

        log.clear();
        if (fromAnotherThread) {
            std::atomic<int> result{-1};
            ScopedThread answering(
                [&] { result = server.answerAndWait(connection, kAccepted, 5000) ? 1 : 0; });
            // Polling keeps the server's thread processing events while the other thread waits,
            // and the result must turn from -1 to 0, not just stay unset.
            QTRY_COMPARE(result.load(), 0);
        } else {
            QVERIFY(!server.answerAndWait(connection, kAccepted, 0));
        }
        const QString line = QStringLiteral("Resposta \"200: Transação OK\" não enviada à conexão %1: %2")
                                 .arg(QString::number(connection), reason);
        QTRY_VERIFY2(logged(log, line), qPrintable(lines(log)));
        // Exactly one line per failed answer, so a failure is not reported both by the calling
        // thread and by the server's.
        QCOMPARE(log.count(), 1);
        // No conveyor still connected heard it.
        hearsOnlyTheMark(server, laterReading->connection, *later);
        // In these rows the first conveyor is still connected and must have heard nothing either.
        if (target >= 0)
            hearsOnlyTheMark(server, reading->connection, *leaving);
    }

    void anAnswerWhoseWaitTimedOutIsTakenBack() {
        TorfresmaServer server;
        listenAnywhere(server);
        QSignalSpy log(&server, &TorfresmaServer::logLine);
        auto peer = connectClient(server, 1);
        QVERIFY(peer);
        peer->write(kReading);
        const std::optional<TorfresmaMessage> reading = nextMessage(server);
        QVERIFY(reading);
        // Starts as true, so the check below fails if the thread did not set it.
        bool written = true;
        // The server's thread is busy joining, so the hand-over cannot happen within the wait.
        ScopedThread answering(
            [&] { written = server.answerAndWait(reading->connection, QStringLiteral("A"), 50); });
        // Joining here blocks the server's own thread on purpose. The write was handed over to it
        // but cannot run, so the 50 ms pass and answerAndWait gives up.
        answering.join();
        QVERIFY(!written);
        // Delivers what is queued for the server right away, so a late write of "A" would happen
        // here, before "B" is sent.
        QCoreApplication::sendPostedEvents(&server); // the queued write runs now and must do nothing
        QVERIFY2(
            logged(log, QStringLiteral("Resposta \"A\" não enviada à conexão 1: tempo de espera esgotado")),
            qPrintable(lines(log)));
        QVERIFY(server.answerAndWait(reading->connection, QStringLiteral("B"), 0));
        // One byte, the "B". If the answer that was given up had still gone out, two bytes would
        // arrive.
        QTRY_COMPARE(peer->bytesAvailable(), 1);
        QCOMPARE(peer->readAll(), QByteArray("B"));
    }

    void aFloodWithoutReadingsDoesNotStopTheLink() {
        TorfresmaServer server;
        listenAnywhere(server);
        QSignalSpy log(&server, &TorfresmaServer::logLine);
        QSignalSpy arrived(&server, &TorfresmaServer::messageArrived);
        auto peer = connectClient(server, 1);
        QVERIFY(peer);
        // 2 MiB is 512 blocks of 4096 bytes, so dropping in such blocks leaves no digits to run
        // into the reading behind the line end.
        peer->write(QByteArray(2 << 20, '7') + "\r\n" + kReading);
        QVERIFY(arrived.wait(20000));
        QCOMPARE(takeText(server), QString::fromLatin1(kReading));
        QVERIFY(server.pendingBytes() < 4096);
        QVERIFY2(logged(log, QStringLiteral("sem o fim de uma leitura")), qPrintable(lines(log)));
        // A flood is no reason to disconnect: the conveyor stays a client, and its next reading is
        // taken as usual.
        QCOMPARE(server.clientCount(), 1);
    }

    void aFloodOfReadingsKeepsTheNewest() {
        TorfresmaServer server;
        listenAnywhere(server);
        QSignalSpy log(&server, &TorfresmaServer::logLine);
        QSignalSpy arrived(&server, &TorfresmaServer::messageArrived);
        auto peer = connectClient(server, 1);
        QVERIFY(peer);
        const int extra = 6;
        // Six more than the queue holds, derived from the constant so that the test stays valid
        // when the limit changes.
        const int sent = static_cast<int>(TorfresmaServer::kMaxQueuedMessages) + extra;
        const auto reading = [](int i) {
            // The number is padded to ten digits, which makes the readings equally long and
            // different from each other. The "g" comes at position 29, late enough to end a
            // reading.
            return QStringLiteral("000001234%1R1 12%500g").arg(i, 10, 10, QLatin1Char('0'));
        };
        QByteArray all;
        for (int i = 0; i < sent; ++i)
            all += reading(i).toLatin1() + "\r\n";
        peer->write(all);
        // The signal comes for each reading received, including those that push an older one out,
        // so a signal does not guarantee that a reading is waiting.
        QTRY_COMPARE(arrived.count(), sent);
        QVERIFY2(logged(log, QStringLiteral("Fila de leituras cheia")), qPrintable(lines(log)));
        // Readings 0 to 5 were pushed out and the queue starts at number 6. The oldest are given
        // up first, and the order of the rest is kept.
        for (int i = extra; i < sent; ++i)
            QCOMPARE(takeText(server), reading(i));
        QVERIFY(!server.hasMessage());
    }
};

// The application object created by this main is needed by the sockets and by the queued calls
// between threads.
QTEST_GUILESS_MAIN(TorfresmaServerTest)
#include "torfresma_server_test.moc"
