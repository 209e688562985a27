// `station run` on a plant's PostgreSQL server (a throwaway one of its own) that stops at once, as
// a crash would, under a conveyor's traffic and starts again: the box in hand is rejected and the
// line hears it, the cycle goes on by itself, the next box after the server's return is accepted,
// and the rejected box's failure record is written once the server takes it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include "station_process.h"

using namespace stationprocess;

class ServerRestartTest : public QObject {
    Q_OBJECT

    QString cluster;
    QString connection;

    static bool cluster_(const QString& command, const QString& folder) {
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(PG_CLUSTER_SCRIPT), command, folder});
        return p.waitForFinished(120000) && p.exitCode() == 0;
    }

private slots:
    void initTestCase() {
        // Straight under the temporary folder: the server runs as another user (under root), who
        // must reach its folder.
        cluster = QDir::tempPath() +
                  QStringLiteral("/station-pg-restart-%1").arg(QCoreApplication::applicationPid());
        QVERIFY(cluster_(QStringLiteral("start"), cluster));
        QFile env(cluster + QStringLiteral("/env"));
        QVERIFY(env.open(QIODevice::ReadOnly));
        for (const QByteArray& line : env.readAll().split('\n')) {
            if (line.startsWith("STATION_POSTGRES="))
                connection = QString::fromUtf8(line.mid(17));
            if (line.startsWith("PGPASSFILE="))
                qputenv("PGPASSFILE", line.mid(11)); // the station's processes find the password there
        }
        QVERIFY(!connection.isEmpty());
        const Run made = station({"db", "init", "--db", connection, "--demo", "--user", "operador"});
        QVERIFY2(made.exitCode == 0, qPrintable(made.out + made.err));
    }
    void cleanupTestCase() { cluster_(QStringLiteral("stop"), cluster); }

    void theCycleGoesOnAcrossARestart() {
        const quint16 port = freePort();
        sql(connection, QStringLiteral("update velda_pcp.linha_producao set port_automatizacao = %1 "
                                       "where id_linha_producao = 1")
                            .arg(port));
        Background run({"run", "--db", connection, "--line", "1", "--user", "operador"});
        QTRY_VERIFY2_WITH_TIMEOUT(run.output().contains(u"ERP Disponível - Aguardando..."),
                                  qPrintable(run.everything()), 30000);
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(peer.waitForConnected(10000));
        const auto exchange = [&](const QByteArray& reading) {
            peer.write(reading);
            QByteArray answer;
            // Answers have no end mark: a whole one has come once nothing more follows for a moment.
            while (peer.waitForReadyRead(answer.isEmpty() ? 40000 : 300))
                answer += peer.readAll();
            return QString::fromLatin1(answer);
        };
        const QString accepted = QStringLiteral("200: Transação OK");
        QCOMPARE(exchange("0000010011100000002R1 04%20800g"), accepted);

        QVERIFY(cluster_(QStringLiteral("halt"), cluster));
        const QByteArray inHand = "0000010011100000003R1 04%20800g";
        QCOMPARE(exchange(inHand), QStringLiteral("400: ERROR_9999: Erro geral"));
        QTRY_VERIFY2_WITH_TIMEOUT(run.output().contains(u"Ligação Banco de dados: reconectando desde"),
                                  qPrintable(run.everything()), 10000);
        QCOMPARE(run.process.state(), QProcess::Running);

        QVERIFY(cluster_(QStringLiteral("resume"), cluster));
        // The station tries the server again with its back-off: boxes sent meanwhile are rejected
        // too, and the first one after the server takes it is accepted.
        QString answer;
        QDeadlineTimer deadline(60000);
        for (int grams = 20810; answer != accepted && !deadline.hasExpired(); grams += 10)
            answer = exchange("0000010011100000003R1 04%" + QByteArray::number(grams) + "g");
        QCOMPARE(answer, accepted);
        QCOMPARE(run.process.state(), QProcess::Running);
        QCOMPARE(count(connection, QStringLiteral("select count(*) n from velda_pcp.producao_automatica "
                                                  "where string_plc = '%1' and id_lote_entrada is null")
                                       .arg(QString::fromLatin1(inHand))),
                 1);
        run.signal(SIGTERM);
        QCOMPARE(run.exitCode(), 0);
        QVERIFY2(run.output().contains(u"Ligação Banco de dados: 1 reconexão(ões)"),
                 qPrintable(run.output()));
    }
};

QTEST_GUILESS_MAIN(ServerRestartTest)
#include "server_restart_test.moc"
