// `station run`: the host's start-up, then the production cycle of a line without a window, fed
// by a real conveyor peer on 127.0.0.1 and stopped by a signal.
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

class StationRunTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString demo;

    static QString sql(const QString& db, const QString& statement) {
        QProcess p;
        p.start(QStringLiteral(STATION_BIN), {"sql", "--db", db, "--user", "operador", "-c", statement});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    static quint16 freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

private slots:
    void initTestCase() {
        demo = dir.filePath("demo.db");
        QProcess init;
        init.start(QStringLiteral(STATION_BIN), {"db", "init", "--db", demo, "--demo", "--user", "operador"});
        QVERIFY(init.waitForFinished(60000));
        QCOMPARE(init.exitCode(), 0);
    }

    void acceptsTheDemoReadingAndStopsOnASignal() {
        const quint16 port = freePort();
        sql(demo,
            QStringLiteral(
                "update velda_pcp.linha_producao set port_automatizacao = %1 where id_linha_producao = 1")
                .arg(port));
        QProcess run;
        QByteArray out;
        connect(&run, &QProcess::readyReadStandardOutput, this, [&] { out += run.readAllStandardOutput(); });
        run.start(QStringLiteral(STATION_BIN), {"run", "--db", demo, "--line", "1", "--user", "operador"});
        QVERIFY(run.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(out.contains("ERP Disponível - Aguardando..."), 20000);

        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(peer.waitForConnected(10000));
        QByteArray answer;
        auto exchange = [&](const QByteArray& reading, const QByteArray& expected) {
            answer.clear();
            peer.write(reading);
            while (answer.size() < expected.size() && peer.waitForReadyRead(20000))
                answer += peer.readAll();
            return answer;
        };
        const QByteArray ok = QString("200: Transação OK").toLatin1();
        QCOMPARE(exchange("0000010011100000002R1 04%20800g", ok), ok);
        const QByteArray used =
            QString("400: ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)").toLatin1();
        QCOMPARE(exchange("0000010011100000002R1 04%21000g", used), used);

        ::kill(pid_t(run.processId()), SIGTERM);
        QVERIFY(run.waitForFinished(20000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        out += run.readAllStandardOutput();
        QVERIFY2(out.contains("Gerado Lote Producao Automatizada"), out.constData());

        const QString records =
            sql(demo, "select mensagem_erro from velda_pcp.producao_automatica "
                      "where id_pre_etiqueta = 1100000002 order by id_producao_automatica");
        QCOMPARE(records,
                 QStringLiteral("mensagem_erro\nGerado Lote Entrada\n"
                                "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)\n"));
    }

    void unknownLine() {
        QProcess run;
        run.start(QStringLiteral(STATION_BIN), {"run", "--db", demo, "--line", "77", "--user", "operador"});
        QVERIFY(run.waitForFinished(30000));
        QVERIFY(run.exitCode() != 0);
        QVERIFY2(run.readAllStandardError().contains("77"), "the message names the line");
    }

    void databaseWithoutTheHostsTables() {
        const QString empty = dir.filePath("sem_sessao.db");
        QProcess make;
        make.start(QStringLiteral(STATION_BIN), {"db", "init", "--db", empty});
        QVERIFY(make.waitForFinished(60000));
        sql(empty, "drop table velda.velda_session");
        QProcess open;
        open.start(QStringLiteral(STATION_BIN), {"open", "--db", empty, "--user", "operador"});
        QVERIFY(open.waitForFinished(30000));
        QCOMPARE(open.exitCode(), 1);
        QVERIFY2(open.readAllStandardError().contains("velda.velda_session"), "the failure is printed");
    }
};

QTEST_GUILESS_MAIN(StationRunTest)
#include "station_run_test.moc"
