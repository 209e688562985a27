// `station run` on the demo's direct line and Aplipack line, each driven by `station simulate`
// playing the line's devices: boxes read and weighed, or sent by the conveyor's host, are recorded
// as the station's log and the simulator both say.
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

// A program of the test, its output gathered as it comes.
class Program {
public:
    explicit Program(const QStringList& arguments) {
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { output += QString::fromUtf8(process.readAllStandardOutput()); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { output += QString::fromUtf8(process.readAllStandardError()); });
        process.start(QStringLiteral(STATION_BIN), arguments);
    }
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGTERM);
            if (!process.waitForFinished(20000))
                process.kill();
        }
    }
    bool finished(int ms) {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, ms);
    }

    QProcess process;
    QString output;
};

QString sql(const QString& db, const QString& statement) {
    QProcess p;
    p.start(QStringLiteral(STATION_BIN), {"sql", "--db", db, "--user", "operador", "-c", statement});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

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
    }
    void boxesFromTheLine() {
        QFETCH(int, line);
        QFETCH(QStringList, options);
        QFETCH(int, accepted);
        QFETCH(QString, rejectedCode);
        const QString demo =
            dir.filePath(QStringLiteral("%1.db").arg(QTest::currentDataTag()).replace(u' ', u'_'));
        QProcess init;
        init.start(QStringLiteral(STATION_BIN), {"db", "init", "--db", demo, "--demo", "--user", "operador"});
        QVERIFY(init.waitForFinished(60000));
        QCOMPARE(init.exitCode(), 0);
        sql(demo, QStringLiteral("update velda_pcp.linha_producao set timeout_pesagem = 500, "
                                 "port_automatizacao = %1 where id_linha_producao in (2, 4)")
                      .arg(freePort()));

        Program simulator(
            QStringList{"simulate", "--db", demo, "--line", QString::number(line), "--user", "operador"} +
            options);
        QTRY_VERIFY_WITH_TIMEOUT(simulator.output.contains(u"aguardando a"), 20000);
        Program station({"run", "--db", demo, "--line", QString::number(line), "--user", "operador"});
        QVERIFY2(simulator.finished(60000), qPrintable(simulator.output + station.output));
        QVERIFY2(simulator.process.exitCode() == 0, qPrintable(simulator.output + station.output));
        QVERIFY2(simulator.output.count(u"→ Aceita") == accepted, qPrintable(simulator.output + station.output));
        QTRY_COMPARE_WITH_TIMEOUT(station.output.count(QStringLiteral("aceita: caixa")), accepted, 10000);
        if (!rejectedCode.isEmpty()) {
            QVERIFY2(simulator.output.contains(QStringLiteral("→ ") + rejectedCode),
                     qPrintable(simulator.output));
            QTRY_VERIFY_WITH_TIMEOUT(station.output.contains(QStringLiteral("rejeitada: ") + rejectedCode),
                                     10000);
        }
        // Each accepted reading is on record as the simulator sent it, with the scale's (or the
        // host's) weight in grams at its end.
        static const QRegularExpression acceptedLine(QStringLiteral(R"(^(\S+) → Aceita$)"),
                                                     QRegularExpression::MultilineOption);
        for (auto it = acceptedLine.globalMatch(simulator.output); it.hasNext();) {
            QString reading = it.next().captured(1);
            if (line == 2) // the station rebuilds the reading from the host's message
                continue;
            QVERIFY2(sql(demo, QStringLiteral("select count(*) n from velda_pcp.producao_automatica "
                                              "where string_plc = '%1' and id_lote_entrada is not null")
                                   .arg(reading))
                         .contains(QStringLiteral("\n1")),
                     qPrintable(reading));
        }
    }
};

QTEST_GUILESS_MAIN(StationLinesTest)
#include "station_lines_test.moc"
