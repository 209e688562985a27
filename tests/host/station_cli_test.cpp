// `station db init` and `station sql` as a plant engineer runs them; the usage of every command
// and tool.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run program(const QString& path, const QStringList& args) {
    QProcess p;
    p.start(path, args);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

Run station(const QStringList& args) {
    return program(QStringLiteral(STATION_BIN), args);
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

    // Without --db the settings name the database: the server first, else the file.
    void databaseFromTheSettings_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected"); // on standard output when 0, else on standard error
        QTest::newRow("file") << QStringLiteral("database=%1") << 0 << "n\n1\n";
        QTest::newRow("server before the file")
            << QStringLiteral("database=%1\npostgres=host=127.0.0.1 port=1 dbname=planta user=estacao") << 1
            << "não foi possível conectar ao servidor PostgreSQL 127.0.0.1:1/planta";
        QTest::newRow("neither") << QString() << 2 << "falta a opção --db";
    }
    void databaseFromTheSettings() {
        QFETCH(QString, settings);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        const QString file = dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentDataTag()));
        QFile ini(file);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(("[connection]\n" + (settings.isEmpty() ? settings : settings.arg(demo)) + "\n").toUtf8());
        ini.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PRODUCAO_AUTOMATICA_SETTINGS"), file);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(STATION_BIN),
                {"sql", "--user", "operador", "-c", "select count(*) n from dual"});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), exitCode);
        QVERIFY2((exitCode == 0 ? out : err).contains(expected), qPrintable(out + err));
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
        QTest::newRow("reprint without box") << QStringList{"reprint", "--db", "@demo"} << "--box" << 2;
        QTest::newRow("reprint of a box without label")
            << QStringList{"reprint", "--db", "@demo", "--box", "999999"} << "não tem etiqueta no diário" << 1;
        QTest::newRow("labels with a bad limit") << QStringList{"labels", "--db", "@demo", "--limit", "x"}
                                                 << "--limit" << 2;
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

    // The module's search dialog on a query, from a terminal: the text of --find is searched as if
    // typed (in upper case, "Maiúsculas" being the default), a single row comes back at once, and
    // without a display anything else is cancelled (exit 1) rather than left waiting.
    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString products = "select codigo_produto, descricao from velda_ven.produto";
        QTest::newRow("part of a description, lower case")
            << products << QStringList{"--find", "picanha"} << 0 << "1002\n"
            << QString();
        QTest::newRow("several rows")
            << products << QStringList{"--find", "bovin"} << 1 << QString() << "refine o texto de --find";
        QTest::newRow("quotes are text") << products << QStringList{"--find", "x' or '1'='1"} << 1
                                         << QString() << "refine o texto de --find";
        QTest::newRow("a pattern character is text")
            << products << QStringList{"--find", "%"} << 1 << QString() << "refine o texto de --find";
        QTest::newRow("ticking, one row") << "select 0 sel, codigo_produto, descricao from velda_ven.produto"
                                          << QStringList{"--multi", "--find", "FRALDINHA"} << 0 << "3001\n"
                                          << QString();
        QTest::newRow("a query the database refuses")
            << "select * from velda_ven.nao_existe" << QStringList{"--find", "a"} << 1 << QString()
            << "velda_ven.nao_existe";
    }
    void search() {
        QFETCH(QString, query);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run r =
            station(QStringList{"search", "--db", demo, "--user", "operador", "--sql", query} + options);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, out);
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
        // Nothing was written: the products are all there.
        QCOMPARE(sql(QStringList{"-c", "select count(*) n from velda_ven.produto"}).out,
                 QStringLiteral("n\n5\n"));
    }

    // --help (or -h) prints the command's usage on standard output and ends well.
    void help_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("usage");
        QTest::newRow("station") << QStringList{"--help"} << "uso: station COMANDO";
        QTest::newRow("station -h") << QStringList{"-h"} << "uso: station COMANDO";
        QTest::newRow("station help") << QStringList{"help"} << "uso: station COMANDO";
        QTest::newRow("db") << QStringList{"db", "--help"} << "uso: station db init --db BANCO";
        QTest::newRow("db init") << QStringList{"db", "init", "--help"} << "uso: station db init --db BANCO";
        QTest::newRow("sql") << QStringList{"sql", "--help"} << "uso: station sql [--db BANCO] (-c COMANDO";
        QTest::newRow("sql -h after options")
            << QStringList{"sql", "--db", "x.db", "-h"} << "uso: station sql [--db BANCO]";
        QTest::newRow("open") << QStringList{"open", "--help"} << "uso: station open [--db BANCO]";
        QTest::newRow("run") << QStringList{"run", "--help"} << "uso: station run [--db BANCO] --line ID";
        QTest::newRow("simulate") << QStringList{"simulate", "--help"}
                                  << "uso: station simulate [--db BANCO] --line ID [--count N]";
        QTest::newRow("search") << QStringList{"search", "--help"}
                                << "uso: station search [--db BANCO] --sql";
    }

    void help() {
        QFETCH(QStringList, args);
        QFETCH(QString, usage);
        const Run r = station(args);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith(usage), qPrintable(r.out));
        QVERIFY2(!r.err.contains("station:"), qPrintable(r.err));
        if (usage.startsWith("uso: station COMANDO")) {
            for (const char* command : {"station db init", "station sql", "station open", "station run",
                                        "station search", "station simulate"})
                QVERIFY2(r.out.contains(command), command);
        } else {
            QVERIFY2(r.out.contains("-h, --help"), qPrintable(r.out));
        }
    }

    // A wrong, missing or extra argument: one line with the reason, then the usage; exit 2.
    void badArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("usage");
        QTest::newRow("no command") << QStringList{} << "falta o comando"
                                    << "uso: station COMANDO";
        QTest::newRow("unknown command") << QStringList{"voar"} << "comando desconhecido: voar"
                                         << "uso: station COMANDO";
        QTest::newRow("db without init") << QStringList{"db", "criar"} << "subcomando init"
                                         << "uso: station db init";
        QTest::newRow("db init unknown option")
            << QStringList{"db", "init", "--db", "@dir/x.db", "--demos"} << "opção desconhecida: --demos"
            << "uso: station db init";
        QTest::newRow("search no --sql") << QStringList{"search", "--db", "x.db"} << "falta a opção --sql"
                                         << "uso: station search";
        QTest::newRow("db init no --db") << QStringList{"db", "init", "--demo"} << "falta a opção --db"
                                         << "uso: station db init";
        QTest::newRow("sql value missing") << QStringList{"sql", "--db"} << "a opção --db precisa de um valor"
                                           << "uso: station sql";
        QTest::newRow("sql unknown short option")
            << QStringList{"sql", "--db", "@demo", "-x", "1"} << "opção desconhecida: -x"
            << "uso: station sql";
        QTest::newRow("sql extra argument")
            << QStringList{"sql", "--db", "@demo", "-c", "select 1 from dual", "sobra"}
            << "argumento a mais: sobra"
            << "uso: station sql";
        QTest::newRow("open flag with a value")
            << QStringList{"open", "--db", "@demo", "--modeless=sim"} << "argumento inválido"
            << "uso: station open";
        QTest::newRow("run no --line") << QStringList{"run", "--db", "@demo"} << "falta a opção --line"
                                       << "uso: station run";
        QTest::newRow("run line not a number")
            << QStringList{"run", "--db", "@demo", "--line", "um"} << "--line espera o número"
            << "uso: station run";
        QTest::newRow("run extra argument")
            << QStringList{"run", "--db", "@demo", "--line", "1", "2"} << "argumento a mais: 2"
            << "uso: station run";
        QTest::newRow("simulate no --db") << QStringList{"simulate", "--line", "1"} << "falta a opção --db"
                                          << "uso: station simulate";
        QTest::newRow("simulate count 0")
            << QStringList{"simulate", "--db", "@demo", "--line", "1", "--count", "0"}
            << "--count espera um número inteiro a partir de 1"
            << "uso: station simulate";
        QTest::newRow("simulate negative interval")
            << QStringList{"simulate", "--db", "@demo", "--line", "1", "--interval", "-5"}
            << "--interval espera um número inteiro a partir de 0"
            << "uso: station simulate";
        QTest::newRow("simulate missing file")
            << QStringList{"simulate", "--db", "@demo", "--line", "1", "--file", "@dir/nada.txt"}
            << "não foi possível ler o arquivo"
            << "uso: station simulate";
    }

    void badArguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        QFETCH(QString, usage);
        for (QString& a : args)
            a.replace("@dir", dir.path()).replace("@demo", demo);
        const Run r = station(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
        QStringList lines = r.err.split('\n');
        lines.removeIf([](const QString& l) { return l.startsWith("QStandardPaths:"); });
        QVERIFY2(lines.size() > 2, qPrintable(r.err));
        QVERIFY2(lines[0].startsWith("station: ") && lines[0].contains(reason), qPrintable(r.err));
        QVERIFY2(lines[1].startsWith(usage), qPrintable(r.err));
        QVERIFY(!QFile::exists(dir.filePath("x.db")));
    }

    // The tools take --help and refuse a wrong argument the same way.
    void tools_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("badArgs");
        QTest::addColumn<QString>("usage");
        QTest::newRow("station_screenshot") << QStringLiteral(STATION_SCREENSHOT_BIN)
                                            << QStringList{"--db", "x.db", "--out", "x.png", "--zoom", "2"}
                                            << "uso: station_screenshot --db ARQUIVO --out ARQUIVO.png";
        QTest::newRow("station_screenshot without --out")
            << QStringLiteral(STATION_SCREENSHOT_BIN) << QStringList{"--db", "x.db"}
            << "uso: station_screenshot";
        QTest::newRow("module_lifecycle") << QStringLiteral(MODULE_LIFECYCLE_BIN)
                                          << QStringList{"--rounds", "0"} << "uso: module_lifecycle";
        QTest::newRow("module_lifecycle extra")
            << QStringLiteral(MODULE_LIFECYCLE_BIN) << QStringList{"--no-cycle", "sobra"}
            << "uso: module_lifecycle";
        QTest::newRow("conveyor_stress")
            << QStringLiteral(CONVEYOR_STRESS_BIN) << QStringList{"--runs", "x"} << "usage: conveyor_stress";
        QTest::newRow("conveyor_stress unknown")
            << QStringLiteral(CONVEYOR_STRESS_BIN) << QStringList{"--fast"} << "usage: conveyor_stress";
    }

    void tools() {
        QFETCH(QString, path);
        QFETCH(QStringList, badArgs);
        QFETCH(QString, usage);
        for (const QString& help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            const Run r = program(path, {help});
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(r.out.startsWith(usage.section(' ', 0, 1)), qPrintable(r.out));
        }
        const Run r = program(path, badArgs);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(usage), qPrintable(r.err));
        QVERIFY2(!r.err.section(usage.section(' ', 0, 0), 0, 0).trimmed().isEmpty(), "a reason comes first");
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
