// `station run`: the host's start-up, then the production cycle of a line without a window, fed
// by a real conveyor peer on 127.0.0.1 and stopped by a signal.
#include "printer_stand_in.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sqlite3.h>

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

    // One line per box (accepted, rejected), a line for a repeated reading and for a reading cut
    // by a disconnection, and on SIGTERM the summary.
    void perBoxLinesAndSummary() {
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
        // The box's label reaches the demo's printer file: the 203 dpi template with the box filled in.
        const QString printer = dir.filePath("demo-etiquetas.zpl");
        const auto printed = [&] {
            QFile file(printer);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const QRegularExpression boxLine(R"(aceita: caixa (\d+))");
        QTRY_VERIFY_WITH_TIMEOUT(boxLine.match(QString::fromUtf8(out)).hasMatch(), 20000);
        const QString boxNumber = boxLine.match(QString::fromUtf8(out)).captured(1);
        QTRY_VERIFY_WITH_TIMEOUT(printed().contains(boxNumber), 20000);
        const QString label = printed();
        QVERIFY2(label.startsWith("^XA^CI28") && label.endsWith("^XZ\r\n"), qPrintable(label));
        QVERIFY2(label.contains("^FDContrafilé bovino resfriado^FS") && label.contains("Produto: 1001") &&
                     label.contains("Peso líquido: 20.000 kg") && label.contains("^FD" + boxNumber + "^FS") &&
                     !label.contains("<<"),
                 qPrintable(label));
        const QByteArray used =
            QString("400: ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)").toLatin1();
        QCOMPARE(exchange("0000010011100000002R1 04%21000g", used), used);
        // The line prints error labels: the rejected box's is printed before the line hears of it.
        QVERIFY2(printed().contains("CAIXA REJEITADA") && printed().contains("^FDERROR_0005^FS"),
                 qPrintable(printed()));
        peer.write("0000010011100000002R1 04%21000g"); // the same again: not taken
        peer.write("0000010011100000003R1 04%2");      // cut by the disconnection
        peer.flush();
        QTRY_VERIFY_WITH_TIMEOUT(out.contains("ignorada: repete a leitura anterior"), 20000);
        peer.disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(out.contains("leitura incompleta descartada"), 20000);

        ::kill(pid_t(run.processId()), SIGTERM);
        QVERIFY(run.waitForFinished(20000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        out += run.readAllStandardOutput();
        const QString text = QString::fromUtf8(out);
        const QRegularExpression accepted(
            R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  0000010011100000002R1 04%20800g  aceita: caixa \d+, 20,000 kg  etiqueta → )" +
            QRegularExpression::escape(dir.filePath("demo-etiquetas.zpl")) + "  → 200: Transação OK");
        QVERIFY2(accepted.match(text).hasMatch(), qPrintable(text));
        QVERIFY2(text.contains("0000010011100000002R1 04%21000g  rejeitada: ERROR_0005  etiqueta → " +
                               dir.filePath("demo-etiquetas.zpl") + "  → 400: ERROR_0005: "),
                 qPrintable(text));
        QVERIFY2(text.contains("Resumo: 1 caixa(s) aceita(s), 1 rejeitada(s) (ERROR_0005: 1), 1 leitura(s) "
                               "repetida(s) ignorada(s)"),
                 qPrintable(text));
        QVERIFY2(text.contains("Log da linha: ") && text.contains("logEsteira"), qPrintable(text));
        // What the boxes cost the database: every box reads and writes, and commits at least once.
        const QRegularExpressionMatch work =
            QRegularExpression(R"(Banco de dados, por caixa: ([\d,]+) instruções, ([\d,]+) confirmações, )"
                               R"(([\d,]+) páginas gravadas \(2 caixa\(s\)\))")
                .match(text);
        QVERIFY2(work.hasMatch(), qPrintable(text));
        const auto perBox = [&work](int n) { return work.captured(n).replace(u',', u'.').toDouble(); };
        QVERIFY2(perBox(1) >= 10 && perBox(2) >= 1 && perBox(3) >= 1, qPrintable(work.captured(0)));
        QVERIFY2(!text.contains("Inicia ZeraVariaveisThread"),
                 "the cycle's chatter goes to the line log only");

        const QString records =
            sql(demo, "select mensagem_erro from velda_pcp.producao_automatica "
                      "where id_pre_etiqueta = 1100000002 order by id_producao_automatica");
        QCOMPARE(records,
                 QStringLiteral("mensagem_erro\nGerado Lote Entrada\n"
                                "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)\n"));
    }

    // Boxes answered while the printer is away keep their labels in the journal through a kill;
    // the next start sends them, in the boxes' order, each once.
    void queuedLabelsSurviveAKill() {
        const QString db = dir.filePath("kill.db");
        QProcess init;
        init.start(QStringLiteral(STATION_BIN), {"db", "init", "--db", db, "--demo", "--user", "operador"});
        QVERIFY(init.waitForFinished(60000));
        PrinterStandIn printer;
        printer.setMode(PrinterStandIn::Mode::Refusing);
        const quint16 port = freePort();
        sql(db, QStringLiteral("update velda_pcp.linha_producao set port_automatizacao = %1, "
                               "imprime_etiqueta_erro = 0 where id_linha_producao = 1")
                    .arg(port));
        sql(db, QStringLiteral("update velda_pcp.parametro_balanca set porta_impressora_1 = '%1'")
                    .arg(printer.portName()));
        const auto start = [&](QProcess& run, QByteArray& out) {
            connect(&run, &QProcess::readyReadStandardOutput, this,
                    [&] { out += run.readAllStandardOutput(); });
            run.start(QStringLiteral(STATION_BIN), {"run", "--db", db, "--line", "1", "--user", "operador"});
            return run.waitForStarted(10000) &&
                   QTest::qWaitFor([&] { return out.contains("ERP Disponível - Aguardando..."); }, 20000);
        };
        QByteArray firstOut; // before its process: a process that ends still reports its output
        QProcess first;
        QVERIFY(start(first, firstOut));
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(peer.waitForConnected(10000));
        const QByteArray ok = QString("200: Transação OK").toLatin1();
        for (const QByteArray serial : {"1100000002", "1100000003", "1100000004"}) {
            peer.write("000001001" + serial + "R1 04%20800g");
            QByteArray answer;
            while (answer.size() < ok.size() && peer.waitForReadyRead(20000))
                answer += peer.readAll();
            QCOMPARE(answer, ok);
        }
        QTRY_VERIFY_WITH_TIMEOUT(firstOut.contains("Ligação Impressora: reconectando"), 20000);
        first.kill(); // as a crash or a power cut
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(sql(db, "select count(*) n from velda_pcp.fila_etiqueta where situacao = 'F'"),
                 QStringLiteral("n\n3\n"));
        QVERIFY(printer.labels().isEmpty());

        printer.setMode(PrinterStandIn::Mode::Normal);
        QByteArray secondOut;
        QProcess second;
        QVERIFY(start(second, secondOut));
        QVERIFY(printer.waitForLabels(3));
        const QStringList numbers =
            sql(db,
                "select le.numero_caixa from velda_pcp.producao_automatica pa join velda_pcp.lote_entrada le "
                "on le.id_lote_entrada = pa.id_lote_entrada where pa.id_pre_etiqueta in (1100000002, "
                "1100000003, 1100000004) order by pa.id_producao_automatica")
                .split(u'\n', Qt::SkipEmptyParts)
                .mid(1);
        QCOMPARE(numbers.size(), 3);
        const QList<QByteArray> labels = printer.labels();
        QCOMPARE(labels.size(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(labels[i].contains("^FD" + numbers[i].toLatin1() + "^FS"), labels[i].constData());
        QTRY_COMPARE_WITH_TIMEOUT(
            sql(db, "select count(*) n from velda_pcp.fila_etiqueta where situacao = 'E'"),
            QStringLiteral("n\n3\n"), 10000);
        ::kill(pid_t(second.processId()), SIGTERM);
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(printer.labels().size(), 3);

        // The box's label as a picture, the size its layout gives (812 x 609 dots).
        QProcess picture;
        const QString png = dir.filePath("etiqueta.png");
        picture.start(QStringLiteral(STATION_BIN),
                      {"label", "--db", db, "--box", numbers[1], "--png", png, "--user", "operador"});
        QVERIFY(picture.waitForFinished(60000));
        QCOMPARE(picture.exitCode(), 0);
        QCOMPARE(QImage(png).size(), QSize(812, 609));
    }

    // A port another program holds: the run says why and exits 1.
    void portInUse() {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        sql(demo,
            QStringLiteral(
                "update velda_pcp.linha_producao set port_automatizacao = %1 where id_linha_producao = 1")
                .arg(holder.serverPort()));
        QProcess run;
        run.start(QStringLiteral(STATION_BIN), {"run", "--db", demo, "--line", "1", "--user", "operador"});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 1);
        const QString err = QString::fromUtf8(run.readAllStandardError());
        QVERIFY2(err.contains(
                     "Não foi possível abrir a porta de comunicação: Não foi possível escutar na porta") &&
                     err.contains("já está em uso"),
                 qPrintable(err));
    }

    void unknownLine() {
        QProcess run;
        run.start(QStringLiteral(STATION_BIN), {"run", "--db", demo, "--line", "77", "--user", "operador"});
        QVERIFY(run.waitForFinished(30000));
        QVERIFY(run.exitCode() != 0);
        const QString err = QString::fromUtf8(run.readAllStandardError());
        // The line, the user, and the lines the user has.
        QVERIFY2(err.contains("77") && err.contains("OPERADOR") &&
                     err.contains("1 (Linha 1 - Esteira Torfresma)"),
                 qPrintable(err));
    }

    // A database made by another version of the program is refused at once, saying what to do.
    void databaseOfAnotherVersion() {
        const QString other = dir.filePath("outra_versao.db");
        QProcess make;
        make.start(QStringLiteral(STATION_BIN),
                   {"db", "init", "--db", other, "--demo", "--user", "operador"});
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitCode(), 0);
        sql(other, "select 1 from dual"); // the file stays usable by `station sql`
        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(other.toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "PRAGMA user_version = 0", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        QProcess run;
        run.start(QStringLiteral(STATION_BIN), {"run", "--db", other, "--line", "1", "--user", "operador"});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 1);
        const QString err = QString::fromUtf8(run.readAllStandardError());
        QVERIFY2(err.contains("versão de esquema 0") && err.contains("station db init"), qPrintable(err));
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
