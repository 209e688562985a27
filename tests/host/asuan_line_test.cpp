// `station run` on the demo's Asuan line against the PLC of tools/opc_server/asuan_plc.js, driven by
// the test through the PLC's commands; the PLC reports every write of the station and every value
// of the identifier the station polled, so the handshake is checked in the order it happened.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "station_process.h"

using namespace stationprocess;

namespace {

const QString kIdentifier = QStringLiteral("ns=1;s=Linha3.LeituraPronta");
const QString kRead = QStringLiteral("ns=1;s=Linha3.Leitura");
const QString kWrite = QStringLiteral("ns=1;s=Linha3.ErpDisponivel");

// The PLC process; its events (lines of standard output) gathered as they come, with the time the
// station's writes came after the identifier's rise stripped off.
class Plc : public QObject {
public:
    QProcess process;
    QStringList events;
    QByteArray errors;

    bool start(int port, const QString& raised) {
        const QString script = QStringLiteral(ASUAN_PLC_SCRIPT);
        if (!QFileInfo::exists(QFileInfo(script).path() + "/node_modules/node-opcua")) {
            errors = "node-opcua is missing: run scripts/setup.sh";
            return false;
        }
        connect(&process, &QProcess::readyReadStandardOutput, this, [this] {
            while (process.canReadLine()) {
                QString line = QString::fromUtf8(process.readLine()).trimmed();
                static const QRegularExpression event(
                    QStringLiteral("^(READY|POLLED|RAISED|WRITE|LOWERED)\\b"));
                if (!event.match(line).hasMatch())
                    continue;
                if (line.startsWith(u"WRITE "))
                    line = line.section(u' ', 0, 1);
                else if (line.startsWith(u"READY "))
                    line = QStringLiteral("READY");
                events << line;
            }
        });
        connect(&process, &QProcess::readyReadStandardError, this,
                [this] { errors += process.readAllStandardError(); });
        QStringList args{script,         "--port",    QString::number(port),
                         "--identifier", kIdentifier, "--read",
                         kRead,          "--write",   kWrite};
        if (!raised.isEmpty())
            args << "--raised" << raised;
        process.start(QStringLiteral("node"), args);
        return QTest::qWaitFor(
                   [this] { return events.contains(u"READY") || process.state() == QProcess::NotRunning; },
                   60000) &&
               events.contains(u"READY");
    }
    ~Plc() override {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished();
    }
    void command(const QString& line) { process.write(line.toUtf8() + '\n'); }
    // The events from READY on.
    QStringList served() const { return events.mid(events.indexOf(u"READY")); }
    QString everything() const { return events.join(u'\n') + u'\n' + QString::fromUtf8(errors); }
};

} // namespace

class AsuanLineTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString demo;
    QString reading; // the demo's accepted reading of line 3
    int port = 0;

    int recordsOf(const QString& reading) {
        return count(demo, QStringLiteral("select count(*) n from velda_pcp.producao_automatica "
                                          "where string_plc = '%1'")
                               .arg(reading));
    }

private slots:
    void init() {
        demo = dir.filePath(QStringLiteral("%1 %2.db")
                                .arg(QTest::currentTestFunction(), QTest::currentDataTag())
                                .replace(u' ', u'_'));
        const Run made = station({"db", "init", "--db", demo, "--demo", "--user", "operador"});
        QCOMPARE(made.exitCode, 0);
        const QRegularExpression line3(QStringLiteral("linha 3 \\(.*\\): (\\S.*)$"),
                                       QRegularExpression::MultilineOption);
        reading = line3.match(made.out).captured(1);
        QCOMPARE(reading.size(), 31);
        port = freePort();
        sql(demo, QStringLiteral("update velda_pcp.parametro_balanca set plc_tag_server = "
                                 "'opc.tcp://127.0.0.1:%1'")
                      .arg(port));
    }

    // A PLC that raised the identifier before the station was there: the station polls it at 1
    // first and takes nothing. Lowered and raised again, the box is taken once: "0" while the
    // station handles it, "1" once it is free, and the PLC lowers the identifier only then. The
    // stop of the station writes "0" again.
    void anIdentifierUpAtStartWaitsForItsRise() {
        Plc plc;
        QVERIFY2(plc.start(port, reading), plc.errors.constData());
        Background run({"run", "--db", demo, "--line", "3", "--user", "operador"});
        QTRY_VERIFY2_WITH_TIMEOUT(plc.events.contains(u"POLLED 1"),
                                  qPrintable(plc.everything() + run.everything()), 30000);
        QCOMPARE(plc.served(), (QStringList{"READY", "WRITE 1", "POLLED 1"}));
        plc.command(QStringLiteral("LOWER"));
        plc.command(QStringLiteral("BOX ") + reading);
        QTRY_VERIFY2_WITH_TIMEOUT(plc.events.count(u"LOWERED") == 2,
                                  qPrintable(plc.everything() + run.everything()), 30000);
        const QStringList handshake{
            "READY",    "WRITE 1", "POLLED 1", "LOWERED", "POLLED 0", "RAISED " + reading,
            "POLLED 1", "WRITE 0", "WRITE 1",  "LOWERED"};
        QCOMPARE(plc.served().mid(0, handshake.size()), handshake);
        QTRY_VERIFY_WITH_TIMEOUT(run.output().contains(u"aceita: caixa"), 10000);
        QCOMPARE(recordsOf(reading), 1);

        const qsizetype before = plc.events.size();
        run.signal(SIGTERM);
        QCOMPARE(run.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(plc.events.mid(before).contains(u"WRITE 0"), 10000);
    }

    // A PLC whose tag server goes away while the station waits for a box: one rejection of the
    // unreadable identifier, the link said lost; once the server is back the station connects
    // again by itself, tells the PLC it is free, and takes the next box.
    void aPlcThatGoesAwayAndComesBack() {
        auto plc = std::make_unique<Plc>();
        QVERIFY2(plc->start(port, QString()), plc->errors.constData());
        Background run({"run", "--db", demo, "--line", "3", "--user", "operador"});
        QTRY_VERIFY2_WITH_TIMEOUT(plc->events.contains(u"POLLED 0"),
                                  qPrintable(plc->everything() + run.everything()), 30000);
        plc.reset();
        const QString unreadable = QStringLiteral("select count(*) n from velda_pcp.producao_automatica "
                                                  "where mensagem_erro like 'ERROR_9996%'");
        QTRY_COMPARE_WITH_TIMEOUT(count(demo, unreadable), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(run.output().contains(u"rejeitada: ERROR_9996"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(run.output().contains(u"Ligação CLP: reconectando desde"), 10000);

        plc = std::make_unique<Plc>();
        QVERIFY2(plc->start(port, QString()), plc->errors.constData());
        QTRY_VERIFY2_WITH_TIMEOUT(plc->events.contains(u"WRITE 1"),
                                  qPrintable(plc->everything() + run.everything()), 30000);
        plc->command(QStringLiteral("BOX ") + reading);
        QTRY_VERIFY2_WITH_TIMEOUT(run.output().contains(u"aceita: caixa"),
                                  qPrintable(plc->everything() + run.everything()), 30000);
        QCOMPARE(run.output().count(u"Ligação CLP: ligado"), 2);
        QCOMPARE(recordsOf(reading), 1);
        QCOMPARE(run.process.state(), QProcess::Running);
        run.signal(SIGTERM);
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(count(demo, unreadable), 1);
        QVERIFY2(run.output().contains(u"Ligação CLP: 1 reconexão(ões)"), qPrintable(run.output()));
    }

    // A station started before its PLC's tag server: it is said, nothing is recorded, and the
    // station connects once the server is there and takes its boxes.
    void aStationStartedBeforeItsPlc() {
        Background run({"run", "--db", demo, "--line", "3", "--user", "operador"});
        QTRY_VERIFY2_WITH_TIMEOUT(run.output().contains(u"Ligação CLP: reconectando desde"),
                                  qPrintable(run.everything()), 30000);
        QVERIFY(!run.everything().contains(u"ERROR_9995"));
        Plc plc;
        QVERIFY2(plc.start(port, QString()), plc.errors.constData());
        QTRY_VERIFY2_WITH_TIMEOUT(plc.events.contains(u"WRITE 1"),
                                  qPrintable(plc.everything() + run.everything()), 30000);
        plc.command(QStringLiteral("BOX ") + reading);
        QTRY_VERIFY2_WITH_TIMEOUT(run.output().contains(u"aceita: caixa"),
                                  qPrintable(plc.everything() + run.everything()), 30000);
        QCOMPARE(count(demo, "select count(*) n from velda_pcp.producao_automatica "
                             "where mensagem_erro like 'ERROR_99%'"),
                 0);
        run.signal(SIGTERM);
        QCOMPARE(run.exitCode(), 0);
    }

    // `station simulate` plays the PLC for the demo's boxes of the line: each is recorded as it was
    // presented, and the simulator prints the station's "0" and then "1" for each.
    void simulatedBoxesAreRecorded() {
        Background simulator({"simulate", "--db", demo, "--line", "3", "--user", "operador", "--count", "3"});
        QTRY_VERIFY_WITH_TIMEOUT(simulator.output().contains(u"aguardando a"), 60000);
        Background run({"run", "--db", demo, "--line", "3", "--user", "operador"});
        const int simulated = simulator.exitCode(60000);
        const QString both = simulator.everything() + run.everything();
        QVERIFY2(simulated == 0, qPrintable(both));
        QCOMPARE(summaryValue(simulator.output(), QStringLiteral("aceitas")), 3);

        static const QRegularExpression accepted(QStringLiteral(R"(^(.+) → Aceita$)"),
                                                 QRegularExpression::MultilineOption);
        static const QRegularExpression written(
            QStringLiteral(R"re(^  PLC: a estação escreveu "([01])" em \S+ \(\d+\.\d ms após a subida)re"),
            QRegularExpression::MultilineOption);
        int boxes = 0;
        for (auto it = accepted.globalMatch(simulator.output()); it.hasNext(); ++boxes)
            QCOMPARE(recordsOf(it.next().captured(1)), 1);
        QCOMPARE(boxes, 3);
        QString writes;
        for (auto it = written.globalMatch(simulator.output()); it.hasNext();)
            writes += it.next().captured(1);
        QCOMPARE(writes, QStringLiteral("010101"));
    }

    // What keeps the simulator from playing the PLC, said before any box goes out.
    void aPlcThatCannotPlay_data() {
        QTest::addColumn<QString>("change"); // a statement on the demo, %1 the free port
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no tag server") << "update velda_pcp.parametro_balanca set plc_tag_server = null"
                                       << false << 2 << "estão incompletas: servidor \"\"";
        QTest::newRow("not an OPC address")
            << "update velda_pcp.parametro_balanca set plc_tag_server = 'http://127.0.0.1:%1'" << false << 2
            << "não é um endereço opc.tcp://host:porta";
        QTest::newRow("port taken") << QString() << true << 2 << "não passou a servir as tags";
        QTest::newRow("no station") << QString() << false << 1 << "a estação não escreveu \"1\"";
    }
    void aPlcThatCannotPlay() {
        QFETCH(QString, change);
        QFETCH(bool, portTaken);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        if (!change.isEmpty())
            sql(demo, QString(change).replace(QStringLiteral("%1"), QString::number(port)));
        QTcpServer taken;
        if (portTaken)
            QVERIFY(taken.listen(QHostAddress::LocalHost, quint16(port)));
        const Run r = station({"simulate", "--db", demo, "--line", "3", "--user", "operador", "--count", "1",
                               "--connect-wait", "500"});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(exchanges(r.out).isEmpty());
    }
};

QTEST_GUILESS_MAIN(AsuanLineTest)
#include "asuan_line_test.moc"
