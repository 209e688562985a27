// `station simulate` playing line 1's conveyor against a `station run` of the same demo database,
// on 127.0.0.1: what it sends, what it sums up, what the database recorded, and how it ends.
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "query_helpers.h"
#include "station_process.h"
#include "test_database.h"
#include <csignal>

using namespace stationprocess;

class StationSimulateTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString demo;
    QProcess run;
    QByteArray runOut;

    int records() { return count(demo, "select count(*) n from velda_pcp.producao_automatica"); }
    int boxes() {
        return count(
            demo, "select count(*) n from velda_pcp.producao_automatica where id_lote_entrada is not null");
    }
    QStringList serverDatabases; // dropped at the end

    // A new demo plant: a file, or on the test server a database of its own.
    QString newDemo(const QString& name) {
        if (testengine::onServer()) {
            serverDatabases << testengine::newServerDatabase(true, QStringLiteral("OPERADOR"),
                                                             GetStationName());
            return testengine::serverConnection(serverDatabases.last());
        }
        const QString path = dir.filePath(name + QStringLiteral(".db"));
        const Run init = station({"db", "init", "--db", path, "--demo", "--user", "operador"});
        if (init.exitCode != 0)
            qWarning("station db init: %s", qPrintable(init.err));
        return path;
    }

    Run simulate(const QStringList& more) {
        return station(QStringList{"simulate", "--db", demo, "--line", "1", "--user", "operador"} + more);
    }

private slots:
    void initTestCase() {
        demo = newDemo(QStringLiteral("demo"));
        sql(demo, QStringLiteral("update velda_pcp.linha_producao set port_automatizacao = %1 "
                                 "where id_linha_producao = 1")
                      .arg(freePort()));
        connect(&run, &QProcess::readyReadStandardOutput, this,
                [this] { runOut += run.readAllStandardOutput(); });
        run.start(QStringLiteral(STATION_BIN), {"run", "--db", demo, "--line", "1", "--user", "operador"});
        QVERIFY(run.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(runOut.contains("ERP Disponível - Aguardando..."), 20000);
    }

    void cleanupTestCase() {
        const auto dropDatabases = qScopeGuard([this] {
            for (const QString& name : std::as_const(serverDatabases))
                testengine::onMaintenance(
                    QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        });
        if (run.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(run.processId()), SIGTERM);
        QVERIFY(run.waitForFinished(20000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
    }

    // Three of the day's free pre-labels of line 1, each answered, each recorded as the summary says.
    void threeBoxesMatchTheRecords() {
        const int recordsBefore = records();
        const int boxesBefore = boxes();
        const Run r = simulate({"--count", "3"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        // 1100000001 is boxed by the demo; the next three follow, at the product's gross weight.
        QCOMPARE(exchanges(r.out), (QStringList{"0000010011100000002R1 01%20800g → 200: Transação OK",
                                                "0000010011100000003R1 01%20800g → 200: Transação OK",
                                                "0000010011100000004R1 01%20800g → 200: Transação OK"}));
        const int answered = summaryValue(r.out, "respondidas");
        const int accepted = summaryValue(r.out, "aceitas");
        const int rejected = summaryValue(r.out, "rejeitadas");
        QCOMPARE(summaryValue(r.out, "leituras enviadas"), 3);
        QCOMPARE(answered, 3);
        QCOMPARE(summaryValue(r.out, "sem resposta"), 0);
        QCOMPARE(accepted + rejected, answered);
        QCOMPARE(records() - recordsBefore, answered);
        QCOMPARE(boxes() - boxesBefore, accepted);
        QVERIFY2(QRegularExpression("p50 [0-9]+,[0-9]{2} ms, p99 [0-9]+,[0-9]{2} ms").match(r.out).hasMatch(),
                 qPrintable(r.out));
    }

    // A boxed pre-label is no longer offered: the next run starts after the three above.
    void boxedPreLabelsAreSkipped() {
        const Run r = simulate({"--count", "1"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QCOMPARE(exchanges(r.out), QStringList{"0000010011100000005R1 01%20800g → 200: Transação OK"});
    }

    // Readings from a file, rejections counted by their code.
    void fileReadingsAndRejections() {
        QFile file(dir.filePath("leituras.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0000010011100000002R1 04%21100g\r\n\n0000010011100000003R1 04%21200g\n");
        file.close();
        const int recordsBefore = records();
        const Run r = simulate({"--file", file.fileName()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        const QString used = "400: ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)";
        QCOMPARE(exchanges(r.out), (QStringList{"0000010011100000002R1 04%21100g → " + used,
                                                "0000010011100000003R1 04%21200g → " + used}));
        QCOMPARE(summaryValue(r.out, "aceitas"), 0);
        QCOMPARE(summaryValue(r.out, "rejeitadas"), 2);
        QVERIFY2(r.out.contains("    ERROR_0005: 2\n"), qPrintable(r.out));
        QCOMPARE(records() - recordsBefore, 2);
    }

    // Ctrl+C between readings: the summary of what went out, exit 0. The long interval holds the
    // simulator after its first answer until the signal comes.
    void interruptPrintsTheSummary() {
        QFile file(dir.filePath("interrompida.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0000010011100000002R1 04%21300g\n0000010011100000003R1 04%21400g\n");
        file.close();
        QProcess sim;
        QByteArray out;
        connect(&sim, &QProcess::readyReadStandardOutput, this, [&] { out += sim.readAllStandardOutput(); });
        sim.start(QStringLiteral(STATION_BIN), {"simulate", "--db", demo, "--line", "1", "--user", "operador",
                                                "--file", file.fileName(), "--interval", "600000"});
        QVERIFY(sim.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(out.contains(" → "), 30000);
        ::kill(pid_t(sim.processId()), SIGINT);
        QVERIFY(sim.waitForFinished(20000));
        out += sim.readAllStandardOutput();
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        const QString text = QString::fromUtf8(out);
        QVERIFY2(text.contains("Interrompido"), qPrintable(text));
        QCOMPARE(summaryValue(text, "leituras enviadas"), 1);
        QCOMPARE(summaryValue(text, "respondidas"), 1);
    }

    // Lines that do not exist. (The Aplipack host and the direct line's reader and scale have tests
    // of their own, station_simulate_peers_test, and so has the Asuan PLC, asuan_line_test.)
    void otherLinks_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such line") << "77"
                                      << "a linha de produção 77 não existe";
    }

    void otherLinks() {
        QFETCH(QString, line);
        QFETCH(QString, message);
        const Run r = station({"simulate", "--db", demo, "--line", line, "--user", "operador"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(exchanges(r.out).isEmpty());
    }

    // Nobody listening on the line's port: a message after the bounded retries, exit 1.
    void noStationListening() {
        const QString lonely = newDemo(QStringLiteral("sem_estacao"));
        sql(lonely, QStringLiteral("update velda_pcp.linha_producao set port_automatizacao = %1 "
                                   "where id_linha_producao = 1")
                        .arg(freePort()));
        const Run r =
            station({"simulate", "--db", lonely, "--line", "1", "--user", "operador", "--count", "1"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("nenhuma estação escutando em 127.0.0.1:"), qPrintable(r.err));
        QCOMPARE(
            count(lonely,
                  "select count(*) n from velda_pcp.producao_automatica where id_producao_automatica > 3"),
            0);
    }
};

QTEST_GUILESS_MAIN(StationSimulateTest)
#include "station_simulate_test.moc"
