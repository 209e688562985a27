// A direct line end to end on the station's side: the reader and the scale on pseudo-terminals (or
// the scale on a TCP server), opened from the demo station's parameters, and the box read and
// weighed in the weighing window; and what the operator is told when a device is missing.
#include "device_messages.h"
#include "direct_line_devices.h"
#include "direct_line_source.h"
#include "test_database.h"

#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kStation = QStringLiteral("ESTACAO01");
// A 25-character reading of the reader: product 101, pre-label 1100000002, "R1 04%".
const QByteArray kPacket = "0000001011100000002R1 04%";

// One end of a serial line the test plays: the station opens `path`, the test writes on the master.
class Line {
public:
    Line() {
        int slave = -1;
        if (openpty(&m_master, &slave, nullptr, nullptr, nullptr) != 0)
            qFatal("openpty failed");
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        m_path = QString::fromLocal8Bit(ttyname(slave));
        m_slave = slave; // kept open: the device lives while the test does
    }
    ~Line() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_stopped.notify_all();
        if (m_streaming.joinable())
            m_streaming.join();
        ::close(m_master);
        ::close(m_slave);
    }
    const QString& path() const { return m_path; }
    // The other side goes away, as a device whose cable is pulled.
    void hangUp() {
        ::close(m_master);
        ::close(m_slave);
        m_master = m_slave = -1;
    }
    // Streams `bytes` every 20 ms on a thread of its own until stopped, as a scale does.
    void stream(const QByteArray& bytes) {
        m_streaming = std::thread([this, bytes] {
            while (!m_stop) {
                [[maybe_unused]] const ssize_t written = ::write(m_master, bytes.constData(), bytes.size());
                std::unique_lock lock(m_mutex);
                m_stopped.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop.load(); });
            }
        });
    }
    void write(const QByteArray& bytes) const {
        QVERIFY(::write(m_master, bytes.constData(), bytes.size()) == bytes.size());
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::thread m_streaming;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_stopped;
};

// A scale frame of the demo's layout: STX, stability "E", six digits with three decimals, ETX.
QByteArray frame(int grams) {
    return "\x02"
           "E" +
           QByteArray::number(grams).rightJustified(6, '0') + "\x03";
}

// Runs next() on a thread of its own while the main thread delivers the devices' events.
std::optional<ReadingSource::Reading> nextReading(DirectLineSource& source,
                                                  const std::function<void()>& meanwhile = {}) {
    auto result = std::async(std::launch::async, [&] { return source.next(); });
    // The turn starts by forgetting the last packet: the reader speaks once the cycle listens.
    QDeadlineTimer listening(5000);
    while (!source.waitingForReader() && !listening.hasExpired())
        QThread::yieldCurrentThread();
    if (meanwhile)
        meanwhile();
    QDeadlineTimer deadline(15000);
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        source.stop();
        result.wait();
        qWarning("next() did not return in time");
        return std::nullopt;
    }
    return result.get();
}

// Lets the main thread deliver events until `done`, with a bound.
bool deliverUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

class DirectLineSourceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Line> reader;
    std::unique_ptr<Line> scale;
    QStringList warnings;

    // The demo station, its reader and scale on the test's lines.
    std::unique_ptr<DirectLineSource> makeSource(int windowMs = 400, bool preLabelFound = true) {
        auto source = std::make_unique<DirectLineSource>();
        source->warn = [this](QString text) { warnings << text; };
        source->findPreLabel = [preLabelFound](qint64 serial) {
            return ReadingSource::PreLabel{preLabelFound && serial == 1100000002, serial, 4};
        };
        source->findLine = [windowMs](int line) { return ReadingSource::Line{line == 4, windowMs}; };
        return source;
    }
    bool open(DirectLineSource& source) {
        ReadingSource::LineSettings line;
        line.company = 1;
        line.stationName = kStation;
        QString error;
        return source.open(line, &error);
    }

private slots:
    void init() {
        db = std::make_unique<TestDatabase>(true, QStringLiteral("OPERADOR"), kStation);
        reader = std::make_unique<Line>();
        scale = std::make_unique<Line>();
        db->run(QStringLiteral("update velda_pcp.parametro_balanca set porta = :s, porta_leitor = :r"),
                {{QStringLiteral("s"), scale->path()}, {QStringLiteral("r"), reader->path()}});
        db->run(QStringLiteral("update velda_pcp.parametro_balanca_item set porta = :s"),
                {{QStringLiteral("s"), scale->path()}});
        warnings.clear();
    }
    void cleanup() {
        scale.reset();
        reader.reset();
        db.reset();
    }

    // The weight is the one of the last frame before the window closes, not the first.
    void readsAndWeighsTheBox() {
        auto source = makeSource(600);
        QVERIFY(open(*source));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QVERIFY(source->devices()->readerIsOpen());
        QVERIFY(source->devices()->scaleIsOpen());
        const auto reading = nextReading(*source, [&] {
            // Frames come in one after the other over the window, as a scale streams them.
            DeviceField& frames = *source->devices()->scaleFrames;
            const std::uint64_t before = frames.version();
            reader->write("<" + kPacket + ">");
            scale->write(frame(10000));
            QVERIFY(deliverUntil([&] { return frames.version() != before; }));
            scale->write(frame(12345));
        });
        QVERIFY(reading);
        QCOMPARE(int(reading->error), int(ReadingSource::ReadingError::None));
        QCOMPARE(reading->text, QString::fromLatin1(kPacket) + QStringLiteral("12345g"));
        QCOMPARE(reading->lineId, 4);
    }

    void rejectedReadings_data() {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<bool>("preLabelFound");
        QTest::addColumn<bool>("scaleSends");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("24 characters")
            << kPacket.left(24) << true << true << int(ReadingSource::ReadingError::WrongLength)
            << QString(29, u'0') + u'g';
        QTest::newRow("no serial") << QByteArray("0000001010000000000R1 04%") << true << true
                                   << int(ReadingSource::ReadingError::NoSerial)
                                   << QStringLiteral("0000001010000000000R1 04%");
        QTest::newRow("pre-label unknown")
            << kPacket << false << true << int(ReadingSource::ReadingError::PreLabelNotFound)
            << QString::fromLatin1(kPacket);
        QTest::newRow("scale silent")
            << kPacket << true << false << int(ReadingSource::ReadingError::NoWeight)
            << QString::fromLatin1(kPacket);
    }
    void rejectedReadings() {
        QFETCH(QByteArray, packet);
        QFETCH(bool, preLabelFound);
        QFETCH(bool, scaleSends);
        QFETCH(int, error);
        QFETCH(QString, text);
        auto source = makeSource(200, preLabelFound);
        QVERIFY(open(*source));
        const auto reading = nextReading(*source, [&] {
            reader->write("<" + packet + ">");
            if (scaleSends)
                scale->write(frame(5000));
        });
        QVERIFY(reading);
        QCOMPARE(int(reading->error), error);
        QCOMPARE(reading->text, text);
        if (reading->error == ReadingSource::ReadingError::WrongLength)
            QCOMPARE(reading->errorDetail, QString::fromLatin1(packet));
    }

    // A stop ends the wait for the reader at once.
    void stopEndsTheWait() {
        auto source = makeSource();
        QVERIFY(open(*source));
        auto result = std::async(std::launch::async, [&] { return source->next(); });
        QVERIFY(result.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout);
        source->stop();
        QVERIFY(result.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        QVERIFY(!result.get());
    }

    // A network scale sends fixed-length frames after a start character, in pieces.
    void networkScale() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        db->run(QStringLiteral("update velda_pcp.parametro_balanca_item set comunicacao = 'I', porta = null, "
                               "ip = '127.0.0.1', ip_porta = :p"),
                {{QStringLiteral("p"), int(server.serverPort())}});
        auto source = makeSource(500);
        QVERIFY(open(*source));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QVERIFY(deliverUntil([&] { return server.hasPendingConnections(); }));
        QTcpSocket* peer = server.nextPendingConnection();
        const auto reading = nextReading(*source, [&] {
            reader->write("<" + kPacket + ">");
            // Frame length 7 (tamanho_buffer of the item); the second frame comes in two pieces,
            // each received before the next is sent.
            DeviceField& received = *source->devices()->networkScaleText;
            for (const QByteArray& piece : {QByteArray("\x02"
                                                       "E020800"),
                                            QByteArray("xx\x02"
                                                       "E02"),
                                            QByteArray("1500")}) {
                const std::uint64_t before = received.version();
                peer->write(piece);
                peer->flush();
                QVERIFY(deliverUntil([&] { return received.version() != before; }));
            }
        });
        QVERIFY(reading);
        QCOMPARE(reading->text, QString::fromLatin1(kPacket) + QStringLiteral("21500g"));
    }

    // A box is weighed only by the frames that decode in its own turn: a frame that came before
    // the reader's packet counts, a frame that does not decode weighs nothing (the box before's
    // weight never comes back), and without a decoded frame the box has no weight.
    void eachBoxIsWeighedByItsOwnFrames_data() {
        QTest::addColumn<bool>("network");
        QTest::addColumn<QByteArrayList>("before"); // after the last box was taken, before the packet
        QTest::addColumn<QByteArrayList>("after");  // inside the weighing window
        QTest::addColumn<QString>("weight");        // empty: no weight (ERROR_0002)
        const QByteArray garbage = "\x02" "EABCDEF\x03";
        const QByteArray netGarbage = "\x02" "ABCDEFG";
        QByteArrayList manyGarbage;
        for (int i = 0; i < 200; ++i)
            manyGarbage << netGarbage;
        QTest::newRow("serial, only an undecodable frame") << false << QByteArrayList{} << QByteArrayList{garbage}
                                                         << QString();
        QTest::newRow("serial, a frame before the packet")
            << false << QByteArrayList{frame(22600)} << QByteArrayList{} << QStringLiteral("22600");
        QTest::newRow("serial, a good frame then an undecodable one")
            << false << QByteArrayList{} << QByteArrayList{frame(22600), garbage} << QStringLiteral("22600");
        QTest::newRow("network, undecodable frames then a good one")
            << true << QByteArrayList{netGarbage + netGarbage + netGarbage}
            << QByteArrayList{"\x02" "E022600"} << QStringLiteral("22600");
        QTest::newRow("network, 200 undecodable frames") << true << QByteArrayList{manyGarbage.join()}
                                                         << QByteArrayList{} << QString();
        QTest::newRow("network, silent") << true << QByteArrayList{} << QByteArrayList{} << QString();
    }
    void eachBoxIsWeighedByItsOwnFrames() {
        QFETCH(bool, network);
        QFETCH(QByteArrayList, before);
        QFETCH(QByteArrayList, after);
        QFETCH(QString, weight);
        QTcpServer server;
        QTcpSocket* peer = nullptr;
        if (network) {
            QVERIFY(server.listen(QHostAddress::LocalHost));
            db->run(QStringLiteral("update velda_pcp.parametro_balanca_item set comunicacao = 'I', porta = null, "
                                   "ip = '127.0.0.1', ip_porta = :p"),
                    {{QStringLiteral("p"), int(server.serverPort())}});
        }
        auto source = makeSource(400);
        QVERIFY(open(*source));
        if (network) {
            QVERIFY(deliverUntil([&] { return server.hasPendingConnections(); }));
            peer = server.nextPendingConnection();
        }
        DeviceField& field = network ? *source->devices()->networkScaleText : *source->devices()->scaleFrames;
        const auto send = [&](const QByteArray& bytes) {
            const std::uint64_t seen = field.version();
            if (network) {
                peer->write(bytes);
                peer->flush();
            } else {
                scale->write(bytes);
            }
            QVERIFY(deliverUntil([&] { return field.version() != seen; }));
        };
        // The box before is weighed at 10 kg.
        const auto first = nextReading(*source, [&] {
            reader->write("<" + kPacket + ">");
            send(network ? QByteArray("\x02" "E010000") : frame(10000));
        });
        QVERIFY(first);
        QCOMPARE(first->text, QString::fromLatin1(kPacket) + QStringLiteral("10000g"));

        const auto second = nextReading(*source, [&] {
            // The ports' buffers are cleared after each box, on this thread: before anything is sent.
            QCoreApplication::processEvents();
            for (const QByteArray& bytes : before)
                send(bytes);
            reader->write("<" + kPacket + ">");
            for (const QByteArray& bytes : after)
                send(bytes);
        });
        QVERIFY(second);
        if (weight.isEmpty()) {
            QCOMPARE(int(second->error), int(ReadingSource::ReadingError::NoWeight));
            QCOMPARE(second->text, QString::fromLatin1(kPacket));
        } else {
            QCOMPARE(int(second->error), int(ReadingSource::ReadingError::None));
            QCOMPARE(second->text, QString::fromLatin1(kPacket) + weight + u'g');
        }
    }

    // A network scale that goes away weighs nothing; once it listens again the station connects to
    // it by itself, and its frames weigh the next box. Each change of the link is said once.
    void networkScaleGoneAndBack() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        db->run(QStringLiteral("update velda_pcp.parametro_balanca_item set comunicacao = 'I', porta = null, "
                               "ip = '127.0.0.1', ip_porta = :p"),
                {{QStringLiteral("p"), int(port)}});
        auto source = makeSource(300);
        QList<LinkStatus> changes; // the devices' changes come on this (the main) thread
        source->linkChanged = [&](LinkStatus link) {
            if (link.name == u"Balança")
                changes << link;
        };
        QVERIFY(open(*source));
        QVERIFY(deliverUntil([&] { return server.hasPendingConnections(); }));
        QTcpSocket* peer = server.nextPendingConnection();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.last().state, LinkState::Connected);

        server.close();
        peer->write("\x02" "E015000");
        peer->flush();
        QVERIFY(deliverUntil([&] { return !source->devices()->networkScaleText->value().isEmpty(); }));
        peer->abort();
        QVERIFY(deliverUntil([&] { return changes.size() == 2; }));
        QCOMPARE(changes.last().state, LinkState::Reconnecting);
        // The frame it sent before it went belongs to no box read after it.
        const auto gone = nextReading(*source, [&] { reader->write("<" + kPacket + ">"); });
        QVERIFY(gone);
        QCOMPARE(int(gone->error), int(ReadingSource::ReadingError::NoWeight));

        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        QVERIFY(deliverUntil([&] { return server.hasPendingConnections(); }, 15000));
        peer = server.nextPendingConnection();
        QVERIFY(deliverUntil([&] { return changes.size() == 3; }));
        QCOMPARE(changes.last().state, LinkState::Connected);
        QCOMPARE(changes.last().reconnections, 1);
        const auto back = nextReading(*source, [&] {
            reader->write("<" + kPacket + ">");
            peer->write("\x02" "E016500");
            peer->flush();
        });
        QVERIFY(back);
        QCOMPARE(back->text, QString::fromLatin1(kPacket) + QStringLiteral("16500g"));
    }

    // The reader's device goes away and comes back under the same name (a link to the device, as a
    // USB reader plugged in again): the port is opened again by itself and the next packet is read.
    void readerGoneAndBack() {
        QTemporaryDir links;
        const QString name = links.filePath(QStringLiteral("leitor"));
        QVERIFY(QFile::link(reader->path(), name));
        db->run(QStringLiteral("update velda_pcp.parametro_balanca set porta_leitor = :r"),
                {{QStringLiteral("r"), name}});
        auto source = makeSource(200);
        QList<LinkState> states;
        source->linkChanged = [&](LinkStatus link) {
            if (link.name == u"Leitor")
                states << link.state;
        };
        QVERIFY(open(*source));
        QCOMPARE(states, QList<LinkState>{LinkState::Connected});
        reader->hangUp();
        QVERIFY(deliverUntil([&] { return states.size() == 2; }));
        QCOMPARE(states.last(), LinkState::Reconnecting);
        QVERIFY(!source->devices()->readerIsOpen());

        Line plugged;
        QFile::remove(name);
        QVERIFY(QFile::link(plugged.path(), name));
        QVERIFY(deliverUntil([&] { return states.size() == 3; }, 15000));
        QCOMPARE(states.last(), LinkState::Connected);
        const auto reading = nextReading(*source, [&] {
            plugged.write("<" + kPacket + ">");
            scale->write(frame(9100));
        });
        QVERIFY(reading);
        QCOMPARE(reading->text, QString::fromLatin1(kPacket) + QStringLiteral("9100g"));
    }

    void setUpMessages_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("message");
        QTest::newRow("scale port missing")
            << "update velda_pcp.parametro_balanca_item set porta = '/nonexistent/balanca'" << true
            << devicemessages::portMissing(QStringLiteral("/nonexistent/balanca"));
        QTest::newRow("reader port missing")
            << "update velda_pcp.parametro_balanca set porta_leitor = '/nonexistent/leitor'" << true
            << devicemessages::portMissing(QStringLiteral("/nonexistent/leitor"));
        QTest::newRow("no scale item")
            << "delete from velda_pcp.parametro_balanca_item" << false << devicemessages::noScaleItems();
        QTest::newRow("no serial port")
            << "update velda_pcp.parametro_balanca set terminal_sem_porta_serial = 1" << false
            << devicemessages::noSerialPort();
        QTest::newRow("network scale away")
            << "update velda_pcp.parametro_balanca_item set comunicacao = 'I', ip = '127.0.0.1', ip_porta = 1"
            << true << devicemessages::portMissing(QStringLiteral("127.0.0.1:1"));
    }
    void setUpMessages() {
        QFETCH(QString, change);
        QFETCH(bool, opens);
        QFETCH(QString, message);
        db->run(change);
        auto source = makeSource();
        QCOMPARE(open(*source), opens);
        QVERIFY2(warnings.contains(message), qPrintable(warnings.join('\n')));
    }

    // Looking for the scale: on its own port first, then on the candidates; one found elsewhere
    // becomes the item's port.
    void detectScalePort_data() {
        QTest::addColumn<bool>("configuredAnswers");
        QTest::addColumn<bool>("otherAnswers");
        QTest::addColumn<QString>("storedPort"); // "configured" or "other"
        QTest::addColumn<bool>("notFound");
        QTest::newRow("on its port") << true << false << "configured" << false;
        QTest::newRow("moved") << false << true << "other" << false;
        QTest::newRow("nowhere") << false << false << "configured" << true;
    }
    void detectScalePort() {
        QFETCH(bool, configuredAnswers);
        QFETCH(bool, otherAnswers);
        QFETCH(QString, storedPort);
        QFETCH(bool, notFound);
        Line other;
        Line silent;
        if (configuredAnswers)
            scale->stream(frame(1000));
        if (otherAnswers)
            other.stream(frame(2000));
        db->run(QStringLiteral("update velda_pcp.parametro_balanca_item set detectar_porta_serial = 1"));
        TParametrizacaoPeriferico p = CarregaParametrizacaoPeriferico(1, kStation, 1);
        QCOMPARE(p.PortaComunicacao, scale->path());
        DirectLineDevices devices;
        devices.detectScalePort(p, &warnings, {silent.path(), other.path()});
        const QString expected = storedPort == u"other" ? other.path() : scale->path();
        QCOMPARE(db->scalar(QStringLiteral("select porta from velda_pcp.parametro_balanca_item")).toString(),
                 expected);
        QCOMPARE(warnings.contains(devicemessages::scaleNotFound()), notFound);
        if (!notFound) {
            QCOMPARE(devices.scalePortName(), QSerialPort(expected).portName());
            QVERIFY(devices.scaleIsOpen());
        }
    }

    // A device that goes away is closed once; the station does not spin on its errors.
    void deviceGoneIsClosed() {
        auto source = makeSource();
        QVERIFY(open(*source));
        QVERIFY(source->devices()->readerIsOpen());
        reader->hangUp();
        QVERIFY(deliverUntil([&] { return !source->devices()->readerIsOpen(); }));
        QVERIFY(source->devices()->scaleIsOpen());
    }

    // A read error on a device still there (a read that found the buffers just cleared) leaves the
    // port open: the next box is weighed.
    void readErrorOnALiveDeviceKeepsThePort() {
        auto source = makeSource();
        QVERIFY(open(*source));
        QSerialPort* scalePort = nullptr;
        for (QSerialPort* port : source->devices()->findChildren<QSerialPort*>())
            if (port->isOpen() && port->portName() == source->devices()->scalePortName())
                scalePort = port;
        QVERIFY(scalePort);
        emit scalePort->errorOccurred(QSerialPort::ReadError);
        QCoreApplication::processEvents(); // where a gone device's port would be closed
        QVERIFY(source->devices()->scaleIsOpen());
        scale->stream(frame(7250));
        const auto reading = nextReading(*source, [&] { reader->write("<" + kPacket + ">"); });
        QVERIFY(reading);
        QCOMPARE(reading->text, QString::fromLatin1(kPacket) + QStringLiteral("7250g"));
    }

    // A port another program holds is as good as missing.
    void scalePortHeld() {
        QSerialPort holder;
        holder.setPortName(scale->path());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        auto source = makeSource();
        QVERIFY(open(*source));
        QCOMPARE(warnings, QStringList{devicemessages::portMissing(scale->path())});
        QVERIFY(!source->devices()->scaleIsOpen());
    }
};

QTEST_GUILESS_MAIN(DirectLineSourceTest)
#include "direct_line_source_test.moc"
