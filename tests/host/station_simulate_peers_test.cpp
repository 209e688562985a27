// `station simulate` playing the equipment of the lines whose station answers only in its
// database: the direct line's barcode reader and scale (pseudo-terminals linked at the demo's port
// paths, or a network scale) and the Aplipack conveyor's automation host. The test takes the
// station's place: it opens the ports or connects as the station would, reads what the peer
// sends, and writes the box's production record as the station would, which ends the box.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "station_process.h"
#include <csignal>
#include <unistd.h>

using namespace stationprocess;

namespace {

// Where a symbolic link leads, empty when the path is not one.
QString linkTarget(const QString& path) {
    return QFileInfo(path).isSymLink() ? QFileInfo(path).symLinkTarget() : QString();
}

using Simulator = stationprocess::Background;

// A serial port opened as the station opens its ports: the settings, then the buffers cleared.
class StationPort : public QObject {
public:
    QSerialPort port;
    QByteArray received;

    explicit StationPort(const QString& path) {
        port.setPortName(path);
        port.setBaudRate(9600);
        connect(&port, &QSerialPort::readyRead, this, [this] { received += port.readAll(); });
    }
    bool open() {
        if (!port.open(QIODevice::ReadWrite))
            return false;
        port.clear();
        return true;
    }
};

// A TCP client of the simulator, as the station's socket is.
class StationClient : public QObject {
public:
    QTcpSocket socket;
    QByteArray received;

    StationClient() {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { received += socket.readAll(); });
    }
    bool connectTo(quint16 port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(10000);
    }
};

// The bytes after the first occurrence of `mark`, empty when it is not there yet.
QByteArray after(const QByteArray& bytes, const QByteArray& mark) {
    const qsizetype at = bytes.indexOf(mark);
    return at < 0 ? QByteArray() : bytes.mid(at + mark.size());
}

} // namespace

class StationSimulatePeersTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString demo;
    int databases = 0;

    // A fresh demo database for each test, so each starts from the day's free pre-labels.
    QString freshDemo() {
        const QString path = dir.filePath(QStringLiteral("demo%1.db").arg(++databases));
        const Run r = station({"db", "init", "--db", path, "--demo", "--user", "operador"});
        if (r.exitCode != 0)
            qWarning("db init: %s", qPrintable(r.err));
        return path;
    }

    // What the station writes for a box: its production record, the next of the sequence; an
    // accepted box also has its stock record.
    // An empty line or serial is written as NULL, as the station writes a reading it could not
    // tie to a pre-label.
    static void writeRecord(const QString& db, const QString& line, const QString& serial,
                            const QString& message, bool boxed) {
        sql(db,
            "insert into velda_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, "
            "id_lote_entrada, id_linha_producao, mensagem_erro, data_criacao, usuario_criacao) "
            "select max(id_producao_automatica) + 1, to_number(:serial), to_number(:lote), "
            "to_number(:linha), :mensagem, "
            "sysdate, user from velda_pcp.producao_automatica",
            {"serial=" + serial, QStringLiteral("lote=%1").arg(boxed ? "1" : ""), "linha=" + line,
             "mensagem=" + message});
    }

    static QStringList simulateArgs(const QString& db, int line, const QStringList& more) {
        return QStringList{"simulate", "--db", db, "--line", QString::number(line), "--user", "operador"} +
               more;
    }

private slots:
    // Line 4 of the demo: the reader and the scale are where the demo's ports point, beside the
    // database. Each box goes onto the scale as its reader packet is sent; the scale shows 0 before
    // and after it; the station's record ends the box; the links go away at the end.
    void directLineReaderAndScale() {
        const QString db = freshDemo();
        const QString readerPath = dir.filePath(QStringLiteral("demo%1-leitor").arg(databases));
        const QString scalePath = dir.filePath(QStringLiteral("demo%1-balanca").arg(databases));
        Simulator sim(simulateArgs(db, 4, {"--count", "2"}));
        QTRY_VERIFY_WITH_TIMEOUT(linkTarget(readerPath).startsWith("/dev/pts/") &&
                                     linkTarget(scalePath).startsWith("/dev/pts/"),
                                 20000);
        StationPort reader(readerPath);
        StationPort scale(scalePath);
        QVERIFY2(scale.open(), qPrintable(scale.port.errorString()));
        // The scale speaks before any box: the demo's layout, STX, "E", six digits, ETX, weight 0.
        QTRY_VERIFY_WITH_TIMEOUT(scale.received.contains("\x02"
                                                         "E000000\x03"),
                                 10000);
        // No packet before the station has opened the reader too: opening clears the port, so a
        // packet sent earlier would be lost and the wait below would fail.
        QVERIFY2(reader.open(), qPrintable(reader.port.errorString()));

        // The first free pre-label of line 4, product 4001, at the product's gross 20.800 kg.
        const QByteArray packet1 = "<0000040011400000001R1 01%>";
        QTRY_COMPARE_WITH_TIMEOUT(reader.received, packet1, 20000);
        scale.received.clear();
        QTRY_VERIFY_WITH_TIMEOUT(scale.received.count("\x02"
                                                      "E020800\x03") >= 2,
                                 10000);
        QVERIFY2(!scale.received.contains("E000000"), scale.received.constData());
        writeRecord(db, "4", "1400000001", "Gerado Lote Entrada", true);
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("0000040011400000001R1 01%20800g → Aceita"), 20000);

        // Back to zero between boxes, then the next box with its packet.
        QTRY_VERIFY_WITH_TIMEOUT(after(scale.received, "E020800\x03")
                                     .contains("\x02"
                                               "E000000\x03"),
                                 10000);
        const QByteArray packet2 = "<0000040011400000002R1 01%>";
        QTRY_COMPARE_WITH_TIMEOUT(reader.received, packet1 + packet2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(after(scale.received, "E000000\x03")
                                     .contains("\x02"
                                               "E020800\x03"),
                                 10000);
        // A rejection that names no pre-label (as a pre-label the station does not find) ends it too.
        writeRecord(db, "", "", "ERROR_0004: Pré-etiqueta não encontrada", false);

        QCOMPARE(sim.exitCode(), 0);
        QCOMPARE(exchanges(sim.output()),
                 (QStringList{"0000040011400000001R1 01%20800g → Aceita",
                              "0000040011400000002R1 01%20800g → ERROR_0004: Pré-etiqueta não encontrada"}));
        QCOMPARE(summaryValue(sim.output(), "leituras enviadas"), 2);
        QCOMPARE(summaryValue(sim.output(), "respondidas"), 2);
        QCOMPARE(summaryValue(sim.output(), "aceitas"), 1);
        QCOMPARE(summaryValue(sim.output(), "rejeitadas"), 1);
        QVERIFY(sim.output().contains("    ERROR_0004: 1\n"));
        QCOMPARE(summaryValue(sim.output(), "sem resposta"), 0);
        QVERIFY(!QFileInfo(readerPath).isSymLink() && !QFileInfo(readerPath).exists());
        QVERIFY(!QFileInfo(scalePath).isSymLink() && !QFileInfo(scalePath).exists());
    }

    // A record of another pre-label, or one written before the box was sent, does not end the box.
    void onlyTheBoxsOwnNewRecordCounts() {
        const QString db = freshDemo();
        const QString readerPath = dir.filePath(QStringLiteral("demo%1-leitor").arg(databases));
        const QString scalePath = dir.filePath(QStringLiteral("demo%1-balanca").arg(databases));
        writeRecord(db, "4", "1400000001", "ERROR_0002: old", false); // before the box
        Simulator sim(simulateArgs(db, 4, {"--count", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(!linkTarget(readerPath).isEmpty() && !linkTarget(scalePath).isEmpty(),
                                 20000);
        StationPort reader(readerPath);
        StationPort scale(scalePath);
        QVERIFY(reader.open() && scale.open());
        QTRY_VERIFY_WITH_TIMEOUT(reader.received.endsWith('>'), 20000);
        writeRecord(db, "4", "1400000002", "Gerado Lote Entrada", true); // another box's
        writeRecord(db, "1", "", "ERROR_0019: another line", false);     // no pre-label, another line
        writeRecord(db, "4", "1400000001", "ERROR_0016: Quantidade de peças inválida", false);
        QCOMPARE(sim.exitCode(), 0);
        QCOMPARE(exchanges(sim.output()),
                 QStringList{"0000040011400000001R1 01%20800g → ERROR_0016: Quantidade de peças inválida"});
    }

    // The scale's frame follows the station's parameters, each part of it overridable.
    void scaleFrameLayouts_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("frame");
        // 12.340 kg on the scale during the packet.
        QTest::newRow("the station's") << QStringList{}
                                       << QByteArray("\x02"
                                                     "E012340\x03");
        QTest::newRow("start, end, stability, weight moved")
            << QStringList{"--frame-start", "35", "--frame-end",   "13", "--frame-length", "12",
                           "--weight-pos",  "4",  "--weight-size", "7",  "--decimals",     "2",
                           "--stable-char", "S",  "--stable-pos",  "2"}
            << QByteArray("#0S0000123400\r");
        QTest::newRow("bare digits, whole kilograms")
            << QStringList{"--frame-start",  "0", "--frame-end",  "0", "--stable-pos",  "0",
                           "--frame-length", "0", "--weight-pos", "1", "--weight-size", "4",
                           "--decimals",     "0"}
            << QByteArray("001200120012");
    }

    void scaleFrameLayouts() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, frame);
        const QString db = freshDemo();
        const QString readerPath = dir.filePath(QStringLiteral("demo%1-leitor").arg(databases));
        const QString scalePath = dir.filePath(QStringLiteral("demo%1-balanca").arg(databases));
        // A packet of 24 characters: the station would reject it without weighing, but the scale
        // shows the weight all the same.
        const QString shortPacket = "000004001140000000xR1 01";
        Simulator sim(
            simulateArgs(db, 4, QStringList{"--reader-packet", shortPacket, "--weight", "12,34"} + options));
        QTRY_VERIFY_WITH_TIMEOUT(!linkTarget(readerPath).isEmpty() && !linkTarget(scalePath).isEmpty(),
                                 20000);
        StationPort reader(readerPath);
        StationPort scale(scalePath);
        QVERIFY(reader.open() && scale.open());
        QTRY_COMPARE_WITH_TIMEOUT(reader.received, "<" + shortPacket.toLatin1() + ">", 20000);
        QTRY_VERIFY_WITH_TIMEOUT(scale.received.contains(frame), 10000);
        // What the station records for a packet of the wrong length names no pre-label.
        writeRecord(db, "", "0", "ERROR_0019: Leitura inválida: " + shortPacket, false);
        QCOMPARE(sim.exitCode(), 0);
        QCOMPARE(exchanges(sim.output()),
                 QStringList{shortPacket + " → ERROR_0019: Leitura inválida: " + shortPacket});
    }

    // A network scale (item 'I'): the simulator listens where the station connects and sends every
    // client the start character and exactly L characters (the frame length, or 25 when it is 0).
    void networkScaleSendsFramesToEveryClient_data() {
        QTest::addColumn<int>("frameLength");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("length 7") << 7
                                  << QByteArray("\x02"
                                                "E020800");
        QTest::newRow("any length: 25") << 0
                                        << QByteArray("\x02"
                                                      "E020800000000000000000000");
    }

    void networkScaleSendsFramesToEveryClient() {
        QFETCH(int, frameLength);
        QFETCH(QByteArray, frame);
        const QString db = freshDemo();
        const quint16 port = freePort();
        sql(db,
            QStringLiteral("update velda_pcp.parametro_balanca_item set comunicacao = 'I', ip = '127.0.0.1', "
                           "ip_porta = %1, tamanho_buffer = %2")
                .arg(port)
                .arg(frameLength));
        const QString readerPath = dir.filePath(QStringLiteral("demo%1-leitor").arg(databases));
        const QString scalePath = dir.filePath(QStringLiteral("demo%1-balanca").arg(databases));
        Simulator sim(simulateArgs(db, 4, {"--count", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(QStringLiteral("balança 127.0.0.1:%1").arg(port)),
                                 20000);
        StationClient first;
        StationClient second;
        QVERIFY(first.connectTo(port));
        QVERIFY(second.connectTo(port));
        QVERIFY2(!QFileInfo(scalePath).exists() && !QFileInfo(scalePath).isSymLink(), "no scale port linked");
        QTRY_VERIFY_WITH_TIMEOUT(!linkTarget(readerPath).isEmpty(), 20000);
        StationPort reader(readerPath);
        QVERIFY(reader.open());
        QTRY_VERIFY_WITH_TIMEOUT(reader.received.endsWith('>'), 20000);
        for (StationClient* client : {&first, &second}) {
            QTRY_VERIFY_WITH_TIMEOUT(client->received.contains(frame), 10000);
            // Frames follow each other with nothing in between.
            const QByteArray tail = after(client->received, frame);
            QVERIFY2(tail.isEmpty() || frame.startsWith(tail.left(frame.size())),
                     client->received.toHex().constData());
        }
        writeRecord(db, "4", "1400000001", "Gerado Lote Entrada", true);
        QCOMPARE(sim.exitCode(), 0);
        QCOMPARE(summaryValue(sim.output(), "aceitas"), 1);
    }

    // Line 2 of the demo: the simulator is the conveyor's host; the station connects and gets one
    // message of 25 characters per box, laid out as it reads them.
    void aplipackMessages() {
        const QString db = freshDemo();
        const quint16 port = freePort();
        sql(db, QStringLiteral("update velda_pcp.linha_producao set port_automatizacao = %1 where "
                               "id_linha_producao = 2")
                    .arg(port));
        Simulator sim(simulateArgs(db, 2, {"--count", "2"}));
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("escutando em"), 20000);
        StationClient station;
        QVERIFY(station.connectTo(port));
        QTRY_COMPARE_WITH_TIMEOUT(station.received.size(), 25, 20000);
        const QByteArray first = station.received;
        // Positions from 1: 3-9 the pre-label's id_alfa, 11-16 the product, 17-19 "R" and the
        // pieces, 21-25 the kilograms with a point. Pre-label 1200000001: AP00001, product 2001,
        // its gross weight 18.800 kg.
        QCOMPARE(first.mid(2, 7), QByteArray("AP00001"));
        QCOMPARE(first.mid(10, 6), QByteArray("002001"));
        QCOMPARE(first.mid(16, 3), QByteArray("R01"));
        QCOMPARE(first.mid(20, 5), QByteArray("18.80"));
        QVERIFY(!first.contains('\n') && !first.contains('\r'));
        writeRecord(db, "2", "1200000001", "Gerado Lote Entrada", true);
        QTRY_COMPARE_WITH_TIMEOUT(station.received.size(), 50, 20000);
        const QByteArray second = station.received.mid(25);
        QCOMPARE(second.mid(2, 7), QByteArray("AP00002"));
        // The station takes a message only when it differs from the last it took.
        QVERIFY(first != second);
        writeRecord(db, "2", "1200000002", "ERROR_0016: Quantidade de peças inválida", false);
        QCOMPARE(sim.exitCode(), 0);
        QCOMPARE(exchanges(sim.output()),
                 (QStringList{QString::fromLatin1(first) + " → Aceita",
                              QString::fromLatin1(second) + " → ERROR_0016: Quantidade de peças inválida"}));
        QCOMPARE(summaryValue(sim.output(), "respondidas"), 2);
    }

    // --no-read: the first box goes by unread; its record names no pre-label.
    void aplipackUnreadBox() {
        const QString db = freshDemo();
        const quint16 port = freePort();
        sql(db, QStringLiteral("update velda_pcp.linha_producao set port_automatizacao = %1 where "
                               "id_linha_producao = 2")
                    .arg(port));
        Simulator sim(simulateArgs(db, 2, {"--count", "1", "--no-read"}));
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("escutando em"), 20000);
        StationClient station;
        QVERIFY(station.connectTo(port));
        QTRY_COMPARE_WITH_TIMEOUT(station.received.size(), 25, 20000);
        QVERIFY2(station.received.contains("NO LEIDO"), station.received.constData());
        writeRecord(db, "", "", "ERROR_0023: Pré-etiqueta não lida", false);
        QCOMPARE(sim.exitCode(), 0);
        QCOMPARE(exchanges(sim.output()),
                 QStringList{QString::fromLatin1(station.received) + " → ERROR_0023: Pré-etiqueta não lida"});
    }

    // A station that never opens its end: a clear message after the bounded wait, exit 1, no link left.
    void stationNeverThere_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("Aplipack") << 2 << "a estação não se conectou a 127.0.0.1:";
        QTest::newRow("reader and scale") << 4 << "a estação não abriu a porta do leitor, ";
    }

    void stationNeverThere() {
        QFETCH(int, line);
        QFETCH(QString, message);
        const QString db = freshDemo();
        sql(db, QStringLiteral("update velda_pcp.linha_producao set port_automatizacao = %1 where "
                               "id_linha_producao = 2")
                    .arg(freePort()));
        const Run r = station(simulateArgs(db, line, {"--count", "1", "--connect-wait", "700"}));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(summaryValue(r.out, "leituras enviadas"), 0);
        QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("demo%1-leitor").arg(databases))).isSymLink());
    }

    // Ctrl+C: the links go, a stale link left at a port is replaced, and a file there is refused.
    void linksReplacedAndRemovedOnInterrupt() {
        const QString db = freshDemo();
        const QString readerPath = dir.filePath(QStringLiteral("demo%1-leitor").arg(databases));
        const QString scalePath = dir.filePath(QStringLiteral("demo%1-balanca").arg(databases));
        QVERIFY(QFile::link("/nonexistent/ttyS9", readerPath)); // left by a simulator that crashed
        Simulator sim(simulateArgs(db, 4, {}));
        QTRY_VERIFY_WITH_TIMEOUT(linkTarget(readerPath).startsWith("/dev/pts/") &&
                                     linkTarget(scalePath).startsWith("/dev/pts/"),
                                 20000);
        sim.signal(SIGINT);
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(sim.output().contains("Interrompido pelo usuário."));
        QCOMPARE(summaryValue(sim.output(), "leituras enviadas"), 0);
        QVERIFY(!QFileInfo(readerPath).isSymLink() && !QFileInfo(scalePath).isSymLink());

        QFile file(scalePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("não é uma porta");
        file.close();
        const Run r = station(simulateArgs(db, 4, {}));
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(scalePath + " já existe e não é um link"), qPrintable(r.err));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QString("não é uma porta"));
        QVERIFY(!QFileInfo(readerPath).isSymLink());
    }

    // Options the line cannot take, and layouts that cannot carry the weight.
    void refusedOptions_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("--no-read off the Aplipack line")
            << 4 << QStringList{"--no-read"} << "--no-read não vale";
        QTest::newRow("scale options on a conveyor line")
            << 2 << QStringList{"--weight-pos", "3"} << "--weight-pos não vale";
        QTest::newRow("--weight without a packet")
            << 4 << QStringList{"--weight", "3"} << "--weight é o peso";
        QTest::newRow("weight past the frame")
            << 4 << QStringList{"--weight-pos", "3"} << "passam do tamanho";
        QTest::newRow("weight too big for its digits")
            << 4 << QStringList{"--weight-size", "4"} << "não cabe nos 4 dígitos";
    }

    void refusedOptions() {
        QFETCH(int, line);
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        if (demo.isEmpty())
            demo = freshDemo();
        const Run r = station(simulateArgs(demo, line, options));
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(exchanges(r.out).isEmpty());
        QVERIFY(!QFileInfo(dir.filePath("demo1-leitor")).isSymLink());
    }
};

QTEST_GUILESS_MAIN(StationSimulatePeersTest)
#include "station_simulate_peers_test.moc"
