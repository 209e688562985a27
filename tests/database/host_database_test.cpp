// The embedded host database: its routines, date texts, scripts, creation and the demo plant.
#include "database_error.h"
#include "host_database.h"
#include "postgres_engine.h"
#include "sqlite_util.h"
#include "test_database.h"

#include <QtTest>
#include <cmath>
#include <functional>
#include <sqlite3.h>

// Runs the host database's SQL routines, date handling, creation, demo data and schema upgrades
// through a TestDatabase, and compares the results with values worked out beforehand. QtTest calls
// init before and cleanup after each test function and each data row, so tests share no rows and
// need no order among themselves. The same tests can run on the PostgreSQL server or on the
// embedded SQLite file; those that hold for just one of them ask onServer and skip. demoPlant and
// schemaUpgrade drop the common database and make their own. Statements given to run and scalar
// use dotted names, while native ones use the stored names, where the dot is a double underscore.
class HostDatabaseTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;

    QVariant scalar(const QString& sql, const QVector<Bind>& binds = {}) { return db->scalar(sql, binds); }

    // Each item's produced boxes and weight, as the database keeps them and as summed from the box
    // records; they must agree.
    using Totals = QMap<qint64, QPair<qint64, double>>;
    // The query has to return item, box count and weight in that order, since the columns are read
    // by position. An item returned twice would keep just its last row, so both callers yield one
    // row per item.
    Totals totals(const QString& sql) {
        Totals items;
        for (const auto& row : db->run(sql).rows)
            items.insert(row[0].toLongLong(), {row[1].toLongLong(), row[2].toDouble()});
        return items;
    }
    // An item whose boxes have all gone can keep a row of zeros, while the sum over the boxes has
    // no group for it; leaving those rows out makes the two comparable. A row with only one of the
    // two values at zero stays in, so a leftover weight without boxes still shows up as a
    // difference.
    Totals keptTotals() {
        return totals("select id_item_tabela_pcp, caixas, peso from velda_pcp.item_tabela_pcp_produzido "
                      "where caixas <> 0 or peso <> 0");
    }
    // Counts the boxes that are in production and belong to an item. The nvl is for an item whose
    // boxes all have a null weight: sum gives null there, and the item has to read as so many
    // boxes with 0 kg.
    Totals summedTotals() {
        return totals("select id_item_tabela_pcp, count(*), nvl(sum(peso), 0) from velda_pcp.lote_entrada "
                      "where producao = 1 and id_item_tabela_pcp is not null group by id_item_tabela_pcp");
    }
    // Box counts must match exactly. Weights may differ by up to 1e-9, because a total reached by
    // adding and subtracting box by box can round differently from one summed in a single pass.
    static bool sameTotals(const Totals& a, const Totals& b) {
        // QMap returns its keys in ascending order, so comparing the two lists compares the sets
        // of items. It also ensures that the lookup in b below finds a real entry and not a
        // default of 0 boxes and 0 kg.
        if (a.keys() != b.keys())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.value(it.key());
            if (it->first != other.first || std::abs(it->second - other.second) > 1e-9)
                return false;
        }
        return true;
    }
    static QString describe(const Totals& items) {
        QStringList text;
        for (auto it = items.begin(); it != items.end(); ++it)
            text << QStringLiteral("%1: %2 cx %3 kg").arg(it.key()).arg(it->first).arg(it->second);
        return text.join(u", ");
    }

    // The journal's index by state, on the server and in a file.
    bool hasLabelStatesIndex() {
        // The catalogue holds the stored name, in lower case and with the double underscore, so
        // the dotted name would find nothing here.
        return scalar(
                   "select count(*) from pg_indexes where indexname = 'velda_pcp__ix_fila_etiqueta_situacao'")
                   .toInt() == 1;
    }
    static bool hasLabelStatesIndex(sqlite3* file) {
        // Takes the raw handle so that schemaUpgrade can ask about the very connection it has just
        // altered. The column is read only after step has delivered a row.
        sqlite::Statement index(file, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                      "name = 'velda_pcp__ix_fila_etiqueta_situacao'");
        return index.step() && index.columnInt64(0) == 1;
    }

private slots:
    // A new database for each data row too: dateTextsReadAlikeEverywhere inserts key 9 in each of
    // its rows and counts on finding the table without it.
    void init() { db = std::make_unique<TestDatabase>(); }
    void cleanup() { db.reset(); }

    void grossWeightOfABox() {
        db->run("insert into velda_ven.embalagem (codigo_embalagem, peso_embalagem) values (1, 0.8)");
        db->run("insert into velda_ven.produto (sequencial_produto, codigo_produto, codigo_embalagem, "
                "utiliza_embalagem_plastica, peso_embalagem_plastica) values (10, 100, 1, 1, 0.05)");
        db->run("insert into velda_ven.produto (sequencial_produto, codigo_produto, codigo_embalagem) "
                "values (11, 101, 1)");
        // Nothing inside, 0.8 of packaging and 4 plastic bags of 0.05 make 1.0. The next call adds
        // 20 of contents and 0.3 extra: 20 + 0.8 + 0.2 + 0.3 = 21.3.
        QCOMPARE(scalar("select velda_ven.peso_bruto_produto(10, 0, 4, 1, 0) from dual").toDouble(), 1.0);
        QCOMPARE(scalar("select velda_ven.peso_bruto_produto(10, 20, 4, 1, 0.3) from dual").toDouble(), 21.3);
        // Product 11 is not marked as using plastic bags, so the 4 adds nothing and the
        // packaging's 0.8 is all that is left.
        QCOMPARE(scalar("select velda_ven.peso_bruto_produto(11, 0, 4, 1, 0) from dual").toDouble(), 0.8);
        // An unknown product gives null and not 0, so a caller can tell a missing product from one
        // that weighs nothing.
        QVERIFY(!scalar("select velda_ven.peso_bruto_produto(99, 0, 4, 1, 0) from dual").isValid());
    }

    void orderInShift() {
        // The shift is set around the database's own clock, one hour to each side, so it is on
        // whenever the test runs. Run at 00:30 it goes from 23:30 to 01:30, a start later than its
        // end, which the routine has to read as passing midnight.
        db->run("insert into velda_pcp.turno (id_turno, hora_inicio, hora_fim) values "
                "(1, to_char(sysdate - 1/24, 'HH24:MI'), to_char(sysdate + 1/24, 'HH24:MI'))");
        // This shift starts two hours from now and ends in three, so the present moment is outside
        // it at any time of day.
        db->run("insert into velda_pcp.turno (id_turno, hora_inicio, hora_fim) values "
                "(2, to_char(sysdate + 2/24, 'HH24:MI'), to_char(sysdate + 3/24, 'HH24:MI'))");
        // Order 20 gets the shift that is on and order 30 the one still to come. Order 10 gets no
        // row on purpose, to reach the case of an order without shifts.
        db->run("insert into velda_pcp.tabela_pcp_turno (id_tabela_pcp, id_turno) values (20, 1)");
        db->run("insert into velda_pcp.tabela_pcp_turno (id_tabela_pcp, id_turno) values (30, 2)");
        const QString sql = "select velda_pcp.pkg_linha_producao.visualizaOpTurno(:op, 1, 'I') from dual";
        QCOMPARE(scalar(sql, {{"op", 10}}).toInt(), 1); // no shift planned
        QCOMPARE(scalar(sql, {{"op", 20}}).toInt(), 1); // its shift is on (also across midnight)
        QCOMPARE(scalar(sql, {{"op", 30}}).toInt(), 0);
    }

    void orderTimeHistory() {
        const QString state = "select VELDA_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_tabela_pcp(:op) s, "
                              "VELDA_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_historico(:op) h from dual";
        // The name op stands twice in the statement and is bound once; the one value has to serve
        // both places.
        ResultSet r = db->run(state, {{"op", 7}});
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("Não iniciada"));
        // Without any history the descriptive text still has a value, but the state letter is
        // null.
        QVERIFY(!r.rows[0][1].isValid());
        db->run(
            "insert into velda_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, "
            "situacao, data_inicio) values (1, 7, 'S', sysdate)");
        r = db->run(state, {{"op", 7}});
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("Iniciada"));
        QCOMPARE(r.rows[0][1].toString(), QStringLiteral("S"));
        // A second record for the same order, this one with a closing date. Both answers must now
        // come from it and no longer from record 1, which stays in the table.
        db->run(
            "insert into velda_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, "
            "situacao, data_inicio, data_fechamento) values (2, 7, 'A', sysdate, sysdate)");
        r = db->run(state, {{"op", 7}});
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("Fechada"));
        QCOMPARE(r.rows[0][1].toString(), QStringLiteral("A"));
    }

    void lotCode_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("code");
        // A null format selects the built-in one: day, month and two-digit year, then the sequence
        // padded to three digits. The product does not appear in it.
        QTest::newRow("default") << QString() << "131226-007";
        // The number of letters sets the width: six P turn product 1234 into 001234 and two S turn
        // sequence 7 into 07. The year is written with A, as in Portuguese.
        QTest::newRow("full year, product, sequence") << "AAAAMMDD/PPPPPP/SS"
                                                      << "20261213/001234/07";
        // Two letters for a four-digit product do not cut it: the width is a minimum, so 1234
        // comes out whole. Lower-case letters count the same as capitals.
        QTest::newRow("lower case and a long code") << "ddmmyy-pp-s"
                                                    << "131226-1234-7";
    }

    void lotCode() {
        QFETCH(QString, format);
        QFETCH(QString, code);
        QCOMPARE(
            scalar(
                "select VELDA_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE(:d, :p, :s, :f) from dual",
                {{"d", QDateTime(QDate(2026, 12, 13), QTime(10, 0))}, {"p", 1234}, {"s", 7}, {"f", format}})
                .toString(),
            code);
    }

    void otherRoutines() {
        db->run("insert into velda_pcp.parametro_balanca (id_parametro_balanca, estacao, codigo_empresa) "
                "values (1, 'E1', 1)");
        db->run("insert into velda_pcp.parametro_balanca_item (id_parametro_balanca_item, "
                "id_parametro_balanca, porta) "
                "values (3, 1, 'COM1')");
        // A procedure called inside an anonymous block, so run has to handle blocks as well as
        // plain statements. The changed port is then read back from the table's only row.
        db->run("begin velda_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca(3, 'COM4'); end;");
        QCOMPARE(scalar("select porta from velda_pcp.parametro_balanca_item").toString(),
                 QStringLiteral("COM4"));

        // Of a database error text only the message itself remains: the leading code with its
        // colon goes, and so does the stack line after the line break. A null text gives null.
        QCOMPARE(scalar("select velda.pkg_erro.mensagem_erro(:1) mensagem from dual",
                        {{"1", "ORA-20001: Lote fechado\nORA-06512: at line 3"}})
                     .toString(),
                 QStringLiteral("Lote fechado"));
        QVERIFY(!scalar("select velda.pkg_erro.mensagem_erro(null) from dual").isValid());

        db->run("insert into velda_fis.inconsistencia_pendente (id_inconsistencia_pendente, codigo_empresa, "
                "chave, "
                "descricao_erro) values (1, 1, 'NF 10', 'Conta sem centro de custo')");
        // Carries the pending inconsistency over to the accounting table, where its description
        // has to arrive unchanged.
        db->run("BEGIN  VELDA_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;END;");
        QCOMPARE(scalar("select descricao_erro from velda_fis.inconsistencia_contabilizacao").toString(),
                 QStringLiteral("Conta sem centro de custo"));
        // Two statements in one block, the second a DELETE without FROM, a form Oracle accepts.
        // Afterwards both the accounting table and the pending one must be empty.
        db->run("BEGIN  VELDA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  "
                "DELETE VELDA_FIS.INCONSISTENCIA_CONTABILIZACAO;END;");
        QCOMPARE(scalar("select count(*) from velda_fis.inconsistencia_contabilizacao").toInt(), 0);
        QCOMPARE(scalar("select count(*) from velda_fis.inconsistencia_pendente").toInt(), 0);
    }

    // A date text written into a DATE column is kept as a day count; a bad one writes nothing.
    void dateTexts() {
        if (db->onServer())
            QSKIP("o servidor guarda datas como datas; typeof e o texto gravado são do arquivo embarcado");
        // The first date is a literal in the statement and the second a bound value, as the two
        // reach the column by different ways. The update further down covers a third.
        db->run("insert into velda.clausula_in (chave, data) values (1, '13/12/2026 19:53:00')");
        db->run("insert into velda.clausula_in (chave, data) values (2, :d)", {{"d", "13/12/2026"}});
        const ResultSet r = db->run("select data, typeof(data) from velda.clausula_in order by chave");
        QCOMPARE(r.rows[0][0].toDateTime(), QDateTime(QDate(2026, 12, 13), QTime(19, 53)));
        // SQLite would also accept the text as it is, and typeof would then say text. Asking for
        // real shows that a day count was stored, which is what date arithmetic and ordering rely
        // on.
        QCOMPARE(r.rows[0][1].toString(), QStringLiteral("real"));
        QCOMPARE(r.rows[1][0].toDateTime(), QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
        db->run("update velda.clausula_in set data = '01/01/2027' where chave = 2");
        QCOMPARE(scalar("select data from velda.clausula_in where chave = 2").toDateTime(),
                 QDateTime(QDate(2027, 1, 1), QTime(0, 0)));
        // 31 February has the right form but is no day of the calendar. The insert must throw, and
        // the count after it shows that no row was left with a null or raw date.
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError, db->run("insert into velda.clausula_in (chave, data) values (3, '31/02/2026')"));
        QCOMPARE(scalar("select count(*) from velda.clausula_in where chave = 3").toInt(), 0);
    }

    // A date text reads the same wherever it meets a date: written into a DATE column, bound, or
    // given to to_date; one that is not a date is refused by all of them.
    void dateTextsReadAlikeEverywhere_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date"); // invalid: not a date
        QTest::newRow("the session's format")
            << "13/12/2026 19:53:07" << QDateTime(QDate(2026, 12, 13), QTime(19, 53, 7));
        QTest::newRow("other punctuation") << "13-12-2026" << QDateTime(QDate(2026, 12, 13), QTime(0, 0));
        // The year is taken literally: 26 is the year 26, not 2026.
        QTest::newRow("two-digit year is that year")
            << "13/12/26" << QDateTime(QDate(26, 12, 13), QTime(0, 0));
        QTest::newRow("time without seconds")
            << "01/02/2027 08:05" << QDateTime(QDate(2027, 2, 1), QTime(8, 5));
        QTest::newRow("no such day") << "31/02/2026" << QDateTime();
        QTest::newRow("not a date") << "amanha" << QDateTime();
    }
    void dateTextsReadAlikeEverywhere() {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        if (db->onServer() && text == u"13/12/26")
            QSKIP("o servidor lê um ano de dois dígitos no século mais próximo");
        // Turns a refusal into an invalid QDateTime, the same value the data rows use for a text
        // that is not a date. One comparison then covers accepted and refused texts alike.
        const auto outcome = [&](const std::function<QVariant()>& read) -> QDateTime {
            try {
                return read().toDateTime();
            } catch (const DatabaseError&) {
                return QDateTime();
            }
        };
        const QDateTime converted = outcome([&] {
            return scalar("select to_date(:t) from dual", {{"t", text}});
        });
        // If the text is refused the insert throws, so the select is not reached and the outcome
        // is the invalid date.
        const QDateTime stored = outcome([&] {
            db->run("insert into velda.clausula_in (chave, data) values (9, :t)", {{"t", text}});
            return scalar("select data from velda.clausula_in where chave = 9");
        });
        QCOMPARE(converted, date);
        QCOMPARE(stored, date);
        // The program's own parser is asked directly, without a statement, and must agree with the
        // two answers from the database.
        QCOMPARE(sqlvalue::parseDateText(text), date);
    }

    // On the server: a database that has the schema is not made again, one without it or with
    // another version of it is refused by name, with what to do.
    void serverDatabaseChecks() {
        if (!db->onServer())
            QSKIP("só no servidor");
        const QString server = PostgresEngine::describe(db->path());
        try {
            // The fixture has already made the schema in this database, so making it again has to
            // throw. Reaching the QFAIL means that it went ahead.
            hostdb::createServerDatabase(db->path(), "U", false, "E", {});
            QFAIL("made the schema again");
        } catch (const DatabaseError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("já tem o esquema")), qPrintable(e.message()));
        }
        // With the schema at the current version the check must simply return; any exception here
        // fails the test.
        hostdb::checkServerSchema(db->session(), server);
        // A database of the previous version gets the label journal.
        db->session().executeNative(
            "DROP TABLE velda_pcp__fila_etiqueta; DROP SEQUENCE velda_pcp__sq_fila_etiqueta");
        db->run("update station_schema_version set version = 2");
        hostdb::checkServerSchema(db->session(), server);
        QCOMPARE(hostdb::schemaVersion(db->session()), hostdb::kSchemaVersion);
        QCOMPARE(db->scalar("select count(*) from velda_pcp.fila_etiqueta").toInt(), 0);
        // Starting from version 2, one call has to pass through both later changes, the journal
        // and then its index.
        QVERIFY(hasLabelStatesIndex());
        // One of version 3 gets the journal's index by state.
        db->session().executeNative("DROP INDEX velda_pcp__ix_fila_etiqueta_situacao");
        db->run("update station_schema_version set version = 3");
        hostdb::checkServerSchema(db->session(), server);
        QCOMPARE(hostdb::schemaVersion(db->session()), hostdb::kSchemaVersion);
        QVERIFY(hasLabelStatesIndex());
        // A version far above the known one cannot be upgraded and must be refused, not taken as
        // if it were current.
        db->run("update station_schema_version set version = 99");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, hostdb::checkServerSchema(db->session(), server));
        // This comes last because it takes away the table by which the schema is recognised;
        // nothing after it could use this database.
        db->session().executeNative("DROP TABLE station_schema_version");
        try {
            hostdb::checkServerSchema(db->session(), server);
            QFAIL("took a database without the schema");
        } catch (const DatabaseError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("não tem o esquema")) &&
                         e.message().contains(QStringLiteral("station db init")),
                     qPrintable(e.message()));
        }
    }

    void creationNeverOverwritesNorLeavesHalfAFile() {
        if (db->onServer())
            QSKIP("arquivo do banco embarcado; o servidor tem serverDatabaseChecks");
        // The fixture's file already stands at this path. The row counted next must still be
        // there, which shows that the refusal came before the file was touched.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, hostdb::createDatabaseFile(db->path(), "U", false, "E"));
        QCOMPARE(scalar("select count(*) from velda.config_velda").toInt(), 1); // the old file is intact
        const QString missingFolder = db->folder() + "/nao/existe/planta.db";
        // The folder does not exist, so creation fails for a reason outside the database. No file
        // may be left at the target, nor one with .criando in its name in the fixture's folder.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, hostdb::createDatabaseFile(missingFolder, "U", false, "E"));
        QVERIFY(!QFile::exists(missingFolder));
        QCOMPARE(QDir(db->folder()).entryList(QDir::Files | QDir::NoDotAndDotDot).filter(".criando").size(),
                 0);
    }

    // The log of a database file that was deleted by hand without it must not be played into the
    // new file made at its place.
    void aDeletedDatabasesLogStaysOut() {
        if (db->onServer())
            QSKIP("arquivo do banco embarcado");
        QTemporaryDir dir;
        const QString other = dir.filePath("outro.db");
        sqlite3* writer = nullptr;
        QCOMPARE(sqlite3_open(other.toUtf8().constData(), &writer), SQLITE_OK);
        const auto exec = [writer](const char* sql) {
            return sqlite3_exec(writer, sql, nullptr, nullptr, nullptr);
        };
        QCOMPARE(exec("pragma journal_mode=wal"), SQLITE_OK);
        // Without automatic checkpoints the new table stays in the log and is not moved into the
        // main file, so the log copied below really holds something that could be replayed.
        QCOMPARE(exec("pragma wal_autocheckpoint=0"), SQLITE_OK);
        QCOMPARE(exec("create table sobra (x); insert into sobra values (1)"), SQLITE_OK);
        const QString path = dir.filePath("planta.db");
        // The log and its index must be copied while the writer is still open: closing the last
        // connection normally checkpoints the log and deletes both files.
        QVERIFY(QFile::copy(other + "-wal", path + "-wal"));
        QVERIFY(QFile::copy(other + "-shm", path + "-shm"));
        sqlite3_close(writer);

        hostdb::createDatabaseFile(path, "U", false, "E");
        sqlite3* made = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &made), SQLITE_OK);
        const auto count = [made](const char* sql) {
            sqlite3_stmt* statement = nullptr;
            // Starts at -1 so that a statement that fails to prepare or returns no row cannot pass
            // for a count of 0.
            int n = -1;
            if (sqlite3_prepare_v2(made, sql, -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                n = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
            return n;
        };
        // If SQLite had replayed the old log, sobra would be in the new file. The count of more
        // than 10 objects then shows that the schema itself is there and the 0 does not come from
        // an empty file.
        QCOMPARE(count("select count(*) from sqlite_master where name = 'sobra'"), 0);
        QVERIFY(count("select count(*) from sqlite_master") > 10);
        sqlite3_close(made);
    }

    void demoPlant() {
        if (db->onServer())
            QSKIP("arquivo do banco embarcado; o servidor cria a planta em newServerDatabase");
        db.reset();
        TestDatabase demo(true, "OPERADOR", "BALANCA01");
        // Each line accepts one reading that the plant prints; they name real pre-labels of the line.
        QTemporaryDir dir;
        // A second plant is made just to get its readings, which are then looked up in the first.
        // This works because creation gives both plants the same pre-label numbers.
        const auto readings = hostdb::createDatabaseFile(dir.filePath("d.db"), "OPERADOR", true, "BALANCA01");
        QCOMPARE(readings.size(), 4);
        QStringList suppliers;
        for (const auto& r : readings) {
            suppliers << r.supplier;
            if (r.supplier == u"Aplipack")
                continue; // the conveyor's own message, rebuilt by the station
            // The serial is the ten characters from index 9, counted from 0. A reading laid out
            // differently would give a number with no pre-label, and the line would not match.
            const qint64 serial = r.reading.mid(9, 10).toLongLong();
            QCOMPARE(
                demo.scalar("select id_linha_producao from velda_pcp.pre_etiqueta where id_pre_etiqueta = :s",
                            {{"s", serial}})
                    .toInt(),
                r.lineId);
        }
        // The order counts as well as the names. The fourth line has no supplier, so its entry is
        // an empty text.
        QCOMPARE(suppliers, (QStringList{"Torfresma", "Aplipack", "Asuan", ""}));
        // The lines are the user's, the station's scale parameters are there, the day has records.
        QCOMPARE(
            demo.scalar(
                    "select count(*) from velda_pcp.usuario_linha_producao u join velda_pcp.linha_producao l "
                    "on l.id_linha_producao = u.id_linha_producao where u.usuario = 'OPERADOR' and l.ativa = "
                    "1")
                .toInt(),
            4);
        QCOMPARE(demo.scalar("select count(*) from velda_pcp.parametro_balanca where estacao = 'BALANCA01'")
                     .toInt(),
                 1);
        QCOMPARE(
            demo.scalar(
                    "select host_automatizacao || ':' || port_automatizacao from velda_pcp.linha_producao "
                    "where fornecedor_esteira_automat = 'Torfresma'")
                .toString(),
            QStringLiteral("127.0.0.1:5100"));
        const ResultSet today =
            demo.run("select substr(mensagem_erro, 1, 10) from velda_pcp.producao_automatica "
                     "where trunc(data_criacao) = trunc(sysdate) order by id_producao_automatica");
        // Today's records are one success and two errors, in the order of their ids. Only the
        // first ten characters are compared, which is why the success text ends in the middle of a
        // word.
        QCOMPARE(today.rows.size(), 3);
        QCOMPARE(today.rows[0][0].toString(), QStringLiteral("Gerado Lot"));
        QCOMPARE(today.rows[1][0].toString(), QStringLiteral("ERROR_0005"));
        QCOMPARE(today.rows[2][0].toString(), QStringLiteral("ERROR_0014"));
        // New records continue after the demo's own.
        QVERIFY(demo.scalar("select velda_pcp.sq_producao_automatica.nextval v from dual").toInt() > 3);
    }

    // An item's produced quantity follows its box records whoever writes them: boxes added, out of
    // production, reweighed, moved to another item, reversed and deleted.
    void producedTotalsFollowTheBoxRecords() {
        // Traced for item 10: boxes 1 and 2 make 2 boxes and 35.5 kg; box 3 is out of production
        // and box 4 has no item. The reweighing gives 36.25, box 1 out leaves 16.25, and moving
        // box 2 leaves nothing. Box 3 comes in with 11 and box 4 with 9, making 2 boxes and 20 kg.
        // A new box number changes nothing, and deleting box 3 leaves 9 kg. The last step deletes
        // several boxes in one statement.
        const QStringList steps = {
            "insert into velda_pcp.lote_entrada (id_lote_entrada, id_item_tabela_pcp, producao, peso) "
            "values (1, 10, 1, 20)",
            "insert into velda_pcp.lote_entrada (id_lote_entrada, id_item_tabela_pcp, producao, peso) "
            "values (2, 10, 1, 15.5)",
            "insert into velda_pcp.lote_entrada (id_lote_entrada, id_item_tabela_pcp, producao, peso) "
            "values (3, 10, 0, 12)",
            "insert into velda_pcp.lote_entrada (id_lote_entrada, id_item_tabela_pcp, producao, peso) "
            "values (4, null, 1, 9)",
            "insert into velda_pcp.lote_entrada (id_lote_entrada, id_item_tabela_pcp, producao, peso) "
            "values (5, 20, 1, null)",
            "update velda_pcp.lote_entrada set peso = 16.25 where id_lote_entrada = 2",
            "update velda_pcp.lote_entrada set producao = 0 where id_lote_entrada = 1",
            "update velda_pcp.lote_entrada set id_item_tabela_pcp = 20 where id_lote_entrada = 2",
            "update velda_pcp.lote_entrada set producao = 1, peso = 11 where id_lote_entrada = 3",
            "update velda_pcp.lote_entrada set id_item_tabela_pcp = 10 where id_lote_entrada = 4",
            "update velda_pcp.lote_entrada set numero_caixa = '000000777' where id_lote_entrada = 3",
            "delete velda_pcp.lote_entrada where id_lote_entrada = 3",
            "update velda_pcp.lote_entrada set id_item_tabela_pcp = null where id_lote_entrada = 5",
            "delete velda_pcp.lote_entrada",
        };
        for (const QString& step : steps) {
            db->run(step);
            const Totals kept = keptTotals(), summed = summedTotals();
            // Compared after each step and not just at the end, where everything is zero and an
            // earlier error could have cancelled out. The message names the step that broke the
            // agreement.
            QVERIFY2(sameTotals(kept, summed),
                     qPrintable(QStringLiteral("after \"%1\": kept {%2}, summed {%3}")
                                    .arg(step, describe(kept), describe(summed))));
        }
    }

    // A database of the first schema version is brought up to this one when opened, its boxes summed;
    // one of a version this program does not know is refused, saying what to do.
    void schemaUpgrade() {
        if (db->onServer())
            QSKIP("versões do arquivo embarcado");
        db.reset();
        TestDatabase old(true);
        // Added while the totals table still exists, then that table is dropped below. The total
        // found after the upgrade can therefore only come from summing the box records.
        old.run("insert into velda_pcp.lote_entrada (id_lote_entrada, id_item_tabela_pcp, producao, peso) "
                "values (900, 10011, 1, 21.5)");
        sqlite3* raw = old.session().handle();
        // Takes the file back to version 1: journal, totals table and the three triggers go, and
        // the version number is set to match. In a file a sequence is a row of ora_sequences, so
        // it is deleted there and not dropped.
        sqlite::exec(raw, "DROP TABLE velda_pcp__fila_etiqueta;"
                          "DELETE FROM ora_sequences WHERE name = 'velda_pcp__sq_fila_etiqueta';"
                          "DROP TABLE velda_pcp__item_tabela_pcp_produzido;"
                          "DROP TRIGGER velda_pcp__lote_entrada__produzido_ins;"
                          "DROP TRIGGER velda_pcp__lote_entrada__produzido_del;"
                          "DROP TRIGGER velda_pcp__lote_entrada__produzido_upd;"
                          "PRAGMA user_version = 1");
        // The result tells whether anything was changed: true for this upgrade, false for the
        // second call, which finds the file already current.
        QVERIFY(hostdb::bringSchemaUpToDate(raw, old.path()));
        QCOMPARE(hostdb::schemaVersion(raw), hostdb::kSchemaVersion);
        QVERIFY(!hostdb::bringSchemaUpToDate(raw, old.path()));
        const QVariantHash item = old.row(
            "select caixas, peso from velda_pcp.item_tabela_pcp_produzido where id_item_tabela_pcp = 10011");
        QCOMPARE(item.value("caixas").toInt(), 2); // the demo's box and this one
        QCOMPARE(item.value("peso").toDouble(), 20.0 + 21.5);
        // The upgrade must also restore the triggers: with them the count falls from 2 to 1 when
        // the box is deleted, without them it would stay at 2.
        old.run("delete velda_pcp.lote_entrada where id_lote_entrada = 900"); // and kept from now on
        QCOMPARE(old.scalar("select caixas from velda_pcp.item_tabela_pcp_produzido "
                            "where id_item_tabela_pcp = 10011")
                     .toInt(),
                 1);
        // The label journal came with version 3: it takes a label, its dates as the others do.
        old.run("insert into velda_pcp.fila_etiqueta (id_fila_etiqueta, estacao, porta_impressora, via, "
                "situacao, data_criacao) values (1, 'E', 'LPT1', 'P', 'F', "
                "'18/12/2026 10:00:00')");
        // The difference of two dates is in days: 10:00 less midnight is 10/24, and times 24 that
        // is 10 hours. Had the upgraded table kept the date as text, the subtraction would not
        // give this. The tolerance allows for the rounding of fractions of a day.
        const double hours = old.scalar("select data_criacao - to_date('18/12/2026', 'dd/mm/yyyy') from "
                                        "velda_pcp.fila_etiqueta")
                                 .toDouble() *
                             24;
        QVERIFY2(qAbs(hours - 10) < 1e-6, qPrintable(QString::number(hours)));
        QVERIFY(hasLabelStatesIndex(raw));
        // A file of version 3 gets the journal's index by state, its labels kept.
        sqlite::exec(raw, "DROP INDEX velda_pcp__ix_fila_etiqueta_situacao; PRAGMA user_version = 3");
        QVERIFY(hostdb::bringSchemaUpToDate(raw, old.path()));
        QCOMPARE(hostdb::schemaVersion(raw), hostdb::kSchemaVersion);
        QVERIFY(hasLabelStatesIndex(raw));
        QCOMPARE(old.scalar("select count(*) from velda_pcp.fila_etiqueta").toInt(), 1);

        // Tries both sides of the known range. 0 is what SQLite reports for a file in which no
        // version was ever set; the other is one above the current version.
        for (const int unknown : {0, hostdb::kSchemaVersion + 1}) {
            sqlite::exec(raw, QStringLiteral("PRAGMA user_version = %1").arg(unknown).toUtf8().constData());
            try {
                hostdb::bringSchemaUpToDate(raw, old.path());
                QFAIL("a database of an unknown schema version was taken");
            } catch (const DatabaseError& e) {
                // The message has to give the version found in the file and the command to run, so
                // that the user can act on it.
                QVERIFY2(e.message().contains(QStringLiteral("versão de esquema %1").arg(unknown)) &&
                             e.message().contains("station db init"),
                         qPrintable(e.message()));
            }
        }
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(HostDatabaseTest)
#include "host_database_test.moc"
