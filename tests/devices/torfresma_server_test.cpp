// The Torfresma server with real conveyor peers on 127.0.0.1: readings in pieces and in bulk,
// answers to the oldest connection, refused addresses, disconnections, re-listening, floods, and
// answers from a reading thread.
#include "torfresma_server.h"

#include <QHostAddress>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

namespace {

const QByteArray kReading("0000012340000987654R1 12%12500g");
const QByteArray kOther("0000056780000111222C2 03%980g");
const QString kAccepted = QStringLiteral("200: Transação OK");
const QByteArray kAcceptedBytes("200: Transa\xE7\xE3o OK");
const QString kRejected =
    QStringLiteral("400: ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)");
const QByteArray kRejectedBytes("400: ERROR_0005: C\xF3"
                                "digo com etiqueta de caixa gerada (Caixa j\xE1 utilizada)");

// A thread that is joined whatever way the test leaves, so that a failed check cannot abort the run.
struct ScopedThread {
    std::thread thread;
    template <typename F> explicit ScopedThread(F&& f) : thread(std::forward<F>(f)) {}
    ~ScopedThread() { join(); }
    void join() {
        if (thread.joinable())
            thread.join();
    }
};

bool logged(const QSignalSpy& log, const QString& part) {
    for (const QList<QVariant>& line : log) {
        if (line.at(0).toString().contains(part))
            return true;
    }
    return false;
}

QString lines(const QSignalSpy& log) {
    QStringList all;
    for (const QList<QVariant>& line : log)
        all << line.at(0).toString();
    return all.join(QLatin1Char('\n'));
}

} // namespace

class TorfresmaServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTcpSocket> connectPeer(quint16 port) {
        auto peer = std::make_unique<QTcpSocket>();
        peer->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        if (!peer->waitForConnected(5000))
            return nullptr;
        return peer;
    }

    // A conveyor the server has taken in as its `count`-th client.
    std::unique_ptr<QTcpSocket> connectClient(TorfresmaServer& server, int count) {
        auto peer = connectPeer(server.serverPort());
        if (!peer)
            return nullptr;
        if (!QTest::qWaitFor([&] { return server.clientCount() == count; }, 5000))
            return nullptr;
        return peer;
    }

    static void listenAnywhere(TorfresmaServer& server, const QString& allowedHost = QString()) {
        QString error;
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
        QTRY_COMPARE(server.pendingBytes(), 12);
        QCOMPARE(arrived.count(), 0);
        QVERIFY(!server.hasMessage());
        peer->write(kReading.mid(12));
        QVERIFY(arrived.wait(5000));
        QCOMPARE(server.takeMessage(), QString::fromLatin1(kReading));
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
        QTRY_COMPARE(arrived.count(), 2);
        QVERIFY(server.hasMessage());
        QCOMPARE(server.takeMessage(), QString::fromLatin1(kReading));
        QCOMPARE(server.takeMessage(), QStringLiteral("0000056780000111222C2Ç03%980g"));
        QCOMPARE(server.takeMessage(), QString());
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
        QTRY_COMPARE(server.pendingBytes(), 10);
        second->write(kOther);
        QVERIFY(arrived.wait(5000));
        QCOMPARE(server.takeMessage(), QString::fromLatin1(kOther));
        first->write(kReading.mid(10));
        QVERIFY(arrived.wait(5000));
        QCOMPARE(server.takeMessage(), QString::fromLatin1(kReading));
    }

    void theAnswerGoesToTheOldestClientOnly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("accepted") << kAccepted << kAcceptedBytes;
        QTest::newRow("rejected") << kRejected << kRejectedBytes;
    }
    void theAnswerGoesToTheOldestClientOnly() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        TorfresmaServer server;
        listenAnywhere(server);
        auto first = connectClient(server, 1);
        QVERIFY(first);
        auto second = connectClient(server, 2);
        QVERIFY(second);
        // On the server's own thread the write is immediate, even with no time to wait.
        QVERIFY(server.answerAndWait(text, 0));
        QTRY_COMPARE(first->bytesAvailable(), bytes.size());
        QCOMPARE(first->readAll(), bytes);
        // The second client heard nothing: the next answer, once the first has gone, is all it gets.
        first->disconnectFromHost();
        QTRY_COMPARE(server.clientCount(), 1);
        server.answer(QStringLiteral("400: x"));
        QTRY_COMPARE(second->bytesAvailable(), 6);
        QCOMPARE(second->readAll(), QByteArray("400: x"));
    }

    void onlyTheAllowedHostIsAccepted_data() {
        QTest::addColumn<QString>("allowedHost");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("any host") << QString() << true;
        QTest::newRow("the peer's address") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("the peer's address, blanks around") << QStringLiteral(" 127.0.0.1 ") << true;
        QTest::newRow("the peer's address, IPv4-mapped") << QStringLiteral("::ffff:127.0.0.1") << true;
        QTest::newRow("a name of the peer") << QStringLiteral("localhost") << true;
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
        auto peer = connectPeer(server.serverPort());
        QVERIFY(peer);
        peer->write(kReading);
        if (accepted) {
            QVERIFY(arrived.wait(5000));
            QCOMPARE(server.takeMessage(), QString::fromLatin1(kReading));
            QCOMPARE(server.clientCount(), 1);
            QCOMPARE(refused.count(), 0);
        } else {
            QTRY_COMPARE(refused.count(), 1);
            QCOMPARE(refused.at(0).at(0).toString(), QStringLiteral("127.0.0.1"));
            QVERIFY2(
                logged(log, QStringLiteral("Conexão recusada de 127.0.0.1: não é o endereço da esteira")),
                qPrintable(lines(log)));
            QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
            QCOMPARE(server.clientCount(), 0);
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
            QVERIFY(other.listen(QHostAddress::Any, 0));
            port = other.serverPort();
        }
        TorfresmaServer server;
        QString error;
        QVERIFY(!server.listen(port, allowedHost, &error));
        QVERIFY2(error.startsWith(reason), qPrintable(error));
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
        QTRY_COMPARE(server.pendingBytes(), 20);
        leaving->disconnectFromHost();
        QTRY_COMPARE(server.clientCount(), 0);
        QCOMPARE(server.pendingBytes(), 0);
        QVERIFY2(logged(log, QStringLiteral("leitura incompleta descartada, 20 bytes")),
                 qPrintable(lines(log)));

        auto next = connectClient(server, 1);
        QVERIFY(next);
        next->write(kReading.mid(20) + "\r\n" + kReading);
        QTRY_COMPARE(arrived.count(), 2);
        // The complete reading of the client that left is still there; its piece is not.
        QCOMPARE(server.takeMessage(), QString::fromLatin1(kOther));
        QCOMPARE(server.takeMessage(), QString::fromLatin1(kReading.mid(20) + "\r\n" + kReading));
        QVERIFY(!server.hasMessage());
    }

    void closeThenListenAgainOnTheSamePort() {
        TorfresmaServer server;
        listenAnywhere(server);
        const quint16 port = server.serverPort();
        QSignalSpy arrived(&server, &TorfresmaServer::messageArrived);
        auto before = connectClient(server, 1);
        QVERIFY(before);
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
        QCOMPARE(server.serverPort(), port);
        auto after = connectClient(server, 1);
        QVERIFY(after);
        after->write(kOther);
        QVERIFY(arrived.wait(5000));
        QCOMPARE(server.takeMessage(), QString::fromLatin1(kOther));
        QVERIFY(server.answerAndWait(kAccepted, 0));
        QTRY_COMPARE(after->bytesAvailable(), kAcceptedBytes.size());
        QCOMPARE(after->readAll(), kAcceptedBytes);
    }

    void answersFromAnotherThreadArrive_data() {
        QTest::addColumn<bool>("wait");
        QTest::newRow("answer") << false;
        QTest::newRow("answerAndWait") << true;
    }
    void answersFromAnotherThreadArrive() {
        QFETCH(bool, wait);
        TorfresmaServer server;
        listenAnywhere(server);
        auto peer = connectClient(server, 1);
        QVERIFY(peer);
        std::atomic<int> result{-1};
        ScopedThread answering([&] {
            if (wait) {
                result = server.answerAndWait(kRejected, 5000) ? 1 : 0;
            } else {
                server.answer(kRejected);
                result = 1;
            }
        });
        QTRY_COMPARE(peer->bytesAvailable(), kRejectedBytes.size());
        QCOMPARE(peer->readAll(), kRejectedBytes);
        answering.join();
        QCOMPARE(result.load(), 1);
    }

    void aReadingThreadWakesTakesAndAnswers() {
        TorfresmaServer server;
        listenAnywhere(server);
        QSemaphore wake;
        // As the reading thread does: a direct connection to a thread-safe wake.
        connect(
            &server, &TorfresmaServer::messageArrived, &server, [&] { wake.release(); },
            Qt::DirectConnection);
        auto peer = connectClient(server, 1);
        QVERIFY(peer);
        QString taken;
        std::atomic<bool> answered{false};
        ScopedThread reading([&] {
            if (!wake.tryAcquire(1, 5000))
                return;
            taken = server.takeMessage();
            answered = server.answerAndWait(kAccepted, 5000);
        });
        peer->write(kReading);
        QTRY_COMPARE(peer->bytesAvailable(), kAcceptedBytes.size());
        QCOMPARE(peer->readAll(), kAcceptedBytes);
        reading.join();
        QCOMPARE(taken, QString::fromLatin1(kReading));
        QVERIFY(answered);
    }

    void anAnswerWithoutClientIsNotSent() {
        TorfresmaServer server;
        listenAnywhere(server);
        QSignalSpy log(&server, &TorfresmaServer::logLine);
        QVERIFY(!server.answerAndWait(kAccepted, 0));
        std::atomic<int> result{-1};
        ScopedThread answering([&] { result = server.answerAndWait(kAccepted, 5000) ? 1 : 0; });
        QTRY_COMPARE(result.load(), 0);
        QCOMPARE(log.count(), 2);
        QVERIFY2(logged(log, QStringLiteral(
                                 "Resposta \"200: Transação OK\" não enviada: nenhuma esteira conectada")),
                 qPrintable(lines(log)));
    }

    void anAnswerWhoseWaitTimedOutIsTakenBack() {
        TorfresmaServer server;
        listenAnywhere(server);
        auto peer = connectClient(server, 1);
        QVERIFY(peer);
        bool written = true;
        // The server's thread is busy joining, so the hand-over cannot happen within the wait.
        ScopedThread answering([&] { written = server.answerAndWait(QStringLiteral("A"), 50); });
        answering.join();
        QVERIFY(!written);
        QCoreApplication::sendPostedEvents(&server); // the queued write runs now and must do nothing
        server.answer(QStringLiteral("B"));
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
        peer->write(QByteArray(2 << 20, '7') + "\r\n" + kReading);
        QVERIFY(arrived.wait(20000));
        QCOMPARE(server.takeMessage(), QString::fromLatin1(kReading));
        QVERIFY(server.pendingBytes() < 4096);
        QVERIFY2(logged(log, QStringLiteral("sem o fim de uma leitura")), qPrintable(lines(log)));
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
        const int sent = static_cast<int>(TorfresmaServer::kMaxQueuedMessages) + extra;
        const auto reading = [](int i) {
            return QStringLiteral("000001234%1R1 12%500g").arg(i, 10, 10, QLatin1Char('0'));
        };
        QByteArray all;
        for (int i = 0; i < sent; ++i)
            all += reading(i).toLatin1() + "\r\n";
        peer->write(all);
        QTRY_COMPARE(arrived.count(), sent);
        QVERIFY2(logged(log, QStringLiteral("Fila de leituras cheia")), qPrintable(lines(log)));
        for (int i = extra; i < sent; ++i)
            QCOMPARE(server.takeMessage(), reading(i));
        QVERIFY(!server.hasMessage());
    }
};

QTEST_GUILESS_MAIN(TorfresmaServerTest)
#include "torfresma_server_test.moc"
