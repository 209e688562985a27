// `station run` on the demo's direct line and Aplipack line, each driven by `station simulate`
// playing the line's devices: boxes read and weighed, or sent by the conveyor's host, are recorded
// as the station's log and the simulator both say.
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "station_process.h"

using namespace stationprocess;

class StationLinesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Each row: a fresh demo database, the simulator started first (the station opens the line's
    // devices when its cycle starts), then `station run` on the same line until the simulator is
    // done.
    void boxesFromTheLine_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<QString>("rejectedCode"); // empty: none
        QTest::newRow("direct line") << 4 << QStringList{"--count", "2"} << 2 << QString();
        QTest::newRow("reader packet of 24")
            << 4 << QStringList{"--reader-packet", "000000101110000000aR1 04"} << 0 << "ERROR_0019";
        QTest::newRow("aplipack") << 2 << QStringList{"--count", "2", "--no-read"} << 1 << "ERROR_0023";
        // The line's link dropped after each box and back half a second later: the reader's and
        // the scale's devices unplugged and plugged again, the host restarting. Every box is
        // recorded once, and the station says each loss and each return.
        const QStringList drops{"--count", "3", "--drop-every", "0.001", "--down-for", "0.5"};
        QTest::newRow("direct line, devices gone and back") << 4 << drops << 3 << QString();
        QTest::newRow("aplipack, host restarting") << 2 << drops << 3 << QString();
    }
    void boxesFromTheLine() {
        QFETCH(int, line);
        QFETCH(QStringList, options);
        QFETCH(int, accepted);
        QFETCH(QString, rejectedCode);
        const QString demo =
            dir.filePath(QStringLiteral("%1.db").arg(QTest::currentDataTag()).replace(u' ', u'_'));
        QCOMPARE(station({"db", "init", "--db", demo, "--demo", "--user", "operador"}).exitCode, 0);
        // A weighing window long enough for a loaded machine to see the box's frames in it (the
        // scale shows 0 between boxes).
        sql(demo, QStringLiteral("update velda_pcp.linha_producao set timeout_pesagem = 1500, "
                                 "port_automatizacao = %1 where id_linha_producao in (2, 4)")
                      .arg(freePort()));

        Background simulator(
            QStringList{"simulate", "--db", demo, "--line", QString::number(line), "--user", "operador"} +
            options);
        QTRY_VERIFY_WITH_TIMEOUT(simulator.output().contains(u"aguardando a"), 20000);
        Background run({"run", "--db", demo, "--line", QString::number(line), "--user", "operador"});
        const int simulated = simulator.exitCode(60000);
        const QString both = simulator.everything() + run.everything();
        QVERIFY2(simulated == 0, qPrintable(both));
        QVERIFY2(simulator.output().count(u"→ Aceita") == accepted, qPrintable(both));
        QTRY_COMPARE_WITH_TIMEOUT(run.output().count(QStringLiteral("aceita: caixa")), accepted, 10000);
        if (!rejectedCode.isEmpty()) {
            QVERIFY2(simulator.output().contains(QStringLiteral("→ ") + rejectedCode), qPrintable(both));
            QTRY_VERIFY_WITH_TIMEOUT(run.output().contains(QStringLiteral("rejeitada: ") + rejectedCode),
                                     10000);
        }
        // Each accepted reading is on record as the simulator sent it, with the scale's (or the
        // host's) weight in grams at its end.
        static const QRegularExpression acceptedLine(QStringLiteral(R"(^(.+) → Aceita$)"),
                                                     QRegularExpression::MultilineOption);
        int checked = 0;
        for (auto it = acceptedLine.globalMatch(simulator.output()); it.hasNext(); ++checked) {
            QString reading = it.next().captured(1);
            if (line == 2) // the station rebuilds the reading from the host's message
                continue;
            QVERIFY2(sql(demo, QStringLiteral("select count(*) n from velda_pcp.producao_automatica "
                                              "where string_plc = '%1' and id_lote_entrada is not null")
                                   .arg(reading))
                         .contains(QStringLiteral("\n1")),
                     qPrintable(reading));
        }
        QCOMPARE(checked, accepted);
        if (options.contains(u"--drop-every")) {
            QVERIFY2(simulator.output().contains(u"quedas da ligação: 2"), qPrintable(both));
            const QString link = line == 2 ? QStringLiteral("Host Aplipack") : QStringLiteral("Leitor");
            QVERIFY2(run.output().count(QStringLiteral("Ligação %1: reconectando desde").arg(link)) >= 2,
                     qPrintable(both));
            QVERIFY2(run.output().count(QStringLiteral("Ligação %1: ligado").arg(link)) >= 3, qPrintable(both));
        }
    }
};

QTEST_GUILESS_MAIN(StationLinesTest)
#include "station_lines_test.moc"
