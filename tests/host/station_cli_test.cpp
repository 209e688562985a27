// `station db init` and `station sql` as a plant engineer runs them.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run station(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(STATION_BIN), args);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class StationCliTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString demo;

    Run sql(const QStringList& args) {
        return station(QStringList{"sql", "--db", demo, "--user", "operador"} + args);
    }

private slots:
    void initTestCase() {
        demo = dir.filePath("demo.db");
        const Run r = station({"db", "init", "--db", demo, "--demo", "--user", "operador"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("linha 1 (") && r.out.contains("0000010011100000002R1 04%20800g"),
                 qPrintable(r.out));
        QVERIFY(r.out.contains("OPERADOR"));
    }

    // The statements of the session and its helpers, as they are written in the module.
    void moduleStatements_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("current company")
            << QStringList{"-c", "select VELDA.PKG_VELDA.Get_Empresa EMPRESA from dual"} << "EMPRESA\n1\n";
        QTest::newRow("user") << QStringList{"-c", "select user \"USER\" from dual"} << "USER\nOPERADOR\n";
        QTest::newRow("key list") << QStringList{"-c", "DELETE VELDA.CLAUSULA_IN WHERE CHAVE = :Chave",
                                                 "--param", "Chave=9"}
                                  << "0 linha(s) afetada(s)\n";
        QTest::newRow("company name") << QStringList{"-c",
                                                     "select RAZAO_SOCIAL NOME from VELDA_FIS.EMPRESA WHERE "
                                                     "Codigo_Empresa=:empresa",
                                                     "--param", "empresa=1"}
                                      << "NOME\nFrigorífico";
        QTest::newRow("set company") << QStringList{"-c", "BEGIN VELDA.PKG_VELDA.SET_EMPRESA(:empresa); END;",
                                                    "--param", "empresa=1"}
                                     << "Bloco executado.\n";
        QTest::newRow("nls") << QStringList{"-c", "BEGIN VELDA.SET_NLS_PARAMETERS; END;"}
                             << "Bloco executado.\n";
        QTest::newRow("layout used")
            << QStringList{"-c",
                           " begin \n   velda_ven.pkg_layout_exp.setar_data_utilizacao("
                           ":id_layout_exp); \n end; ",
                           "--param", "ID_LAYOUT_EXP=1"}
            << "Bloco executado.\n";
        QTest::newRow("error text")
            << QStringList{"-c", "select velda.pkg_erro.mensagem_erro(:1) mensagem from dual", "--param",
                           "1=ORA-20001: Caixa bloqueada"}
            << "mensagem\nCaixa bloqueada\n";
        QTest::newRow("accounting")
            << QStringList{"-c", "BEGIN  VELDA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;"
                                 "  DELETE VELDA_FIS.INCONSISTENCIA_CONTABILIZACAO;END;"}
            << "Bloco executado.\n";
        QTest::newRow("formats")
            << QStringList{"-c",
                           "select null vazio, 2.50 peso, 7 / 2 meio, to_char(123, '000000000') "
                           "op, :d dia from dual",
                           "--param", "d=date:13/12/2026 19:53"}
            << "vazio\tpeso\tmeio\top\tdia\n\t2.5\t3.5\t 000000123\t13/12/2026 19:53:00\n";
    }

    void moduleStatements() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        const Run r = sql(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.startsWith(expected), qPrintable(r.out));
    }

    void serverClockAndSequence() {
        Run r = sql({"-c", "SELECT SYSDATE \"Data\" FROM DUAL"});
        QCOMPARE(r.exitCode, 0);
        const QDateTime server = QDateTime::fromString(r.out.section('\n', 1, 1), "dd/MM/yyyy HH:mm:ss");
        QVERIFY2(qAbs(server.secsTo(QDateTime::currentDateTime())) < 10, qPrintable(r.out));
        r = sql({"-c", "SELECT VELDA_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL"});
        const int first = r.out.section('\n', 1, 1).toInt();
        r = sql({"-c", "SELECT VELDA_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL"});
        QCOMPARE(r.out, QStringLiteral("SEQUENCIAL\n%1\n").arg(first + 1));
    }

    void badInput_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("missing file")
            << QStringList{"sql", "--db", "@dir/nada.db", "-c", "select 1 from dual"} << "não encontrado"
            << 1;
        QTest::newRow("not a database")
            << QStringList{"sql", "--db", "@dir/texto.db", "-c", "select 1 from dual"}
            << "não é um banco de dados" << 1;
        QTest::newRow("unknown table")
            << QStringList{"sql", "--db", "@demo", "-c", "select * from velda_pcp.nada"}
            << "tabela ou view inexistente: velda_pcp.nada" << 1;
        QTest::newRow("syntax") << QStringList{"sql", "--db", "@demo", "-c", "selec 1 from dual"}
                                << "erro de sintaxe" << 1;
        QTest::newRow("unsupported") << QStringList{"sql", "--db", "@demo", "-c",
                                                    "select 1 from dual where rownum = 1"}
                                     << "não suportado no banco embarcado: ROWNUM" << 1;
        QTest::newRow("no statement") << QStringList{"sql", "--db", "@demo"} << "-c" << 2;
        QTest::newRow("bad param") << QStringList{"sql",     "--db", "@demo", "-c", "select 1 from dual",
                                                  "--param", "x"}
                                   << "NOME=VALOR" << 2;
        QTest::newRow("bad date param") << QStringList{"sql",
                                                       "--db",
                                                       "@demo",
                                                       "-c",
                                                       "select :d from dual",
                                                       "--param",
                                                       "d=date:32/13/2026"}
                                        << "data inválida" << 2;
        QTest::newRow("unknown command") << QStringList{"voar"} << "comando desconhecido" << 2;
        QTest::newRow("existing database") << QStringList{"db", "init", "--db", "@demo"} << "já existe" << 1;
    }

    void badInput() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QFETCH(int, exitCode);
        QFile text(dir.filePath("texto.db"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(2048, 'x'));
        text.close();
        for (QString& a : args)
            a.replace("@dir", dir.path()).replace("@demo", demo);
        const Run r = station(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(!QFile::exists(dir.filePath("nada.db")));
    }

    // A script is one unit: a failing statement leaves nothing of the ones before it.
    void scriptIsOneUnit() {
        QFile script(dir.filePath("script.sql"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("insert into velda.clausula_in (chave, numero) values (77, 1);\n"
                     "insert into velda.clausula_in (chave, numero) values (77, 2);\n"
                     "insert into velda.nao_existe values (1);\n");
        script.close();
        Run r = sql({"-f", script.fileName()});
        QCOMPARE(r.exitCode, 1);
        r = sql({"-c", "select count(*) n from velda.clausula_in where chave = 77"});
        QCOMPARE(r.out, QStringLiteral("n\n0\n"));
    }
};

QTEST_GUILESS_MAIN(StationCliTest)
#include "station_cli_test.moc"
