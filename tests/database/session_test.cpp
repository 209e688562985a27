// The session: its own file or a host's connection, statements from several threads, units of
// work, sequences and the types of what comes back.
#include "connection.h"
#include "database_error.h"
#include "query.h"
#include "session.h"
#include "test_database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

// Exercises a session end to end, from opening a database to statements, units, sequences, column
// types and error messages. Qt Test calls the private slots one by one, and those that need a
// database with a table and a sequence get it from newSession. testengine::onServer() picks the
// engine for the whole run, an SQLite file in the temporary folder or a PostgreSQL database of its
// own, and a slot that makes sense on one engine skips itself on the other. The slots share only
// the file counter, the temporary folder and the list of server databases, which cleanup empties
// after each test.
class SessionTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers both the database files and the "ro" folders of the read-only tests, so no two tests
    // meet in one path. connectsByItselfWithItsOwnParameters also reads it back to learn which
    // file newSession made last.
    int m_files = 0;

    // Only builds a name, nothing is created on disk. The counter goes up first, so the first path
    // of a run is s1.db and each call uses up a number, even when the path is then left unused.
    QString newPath() { return m_dir.filePath(QStringLiteral("s%1.db").arg(++m_files)); }

    QStringList m_serverDatabases; // made on the test server, dropped after each test

    // A session on a new small database with one table of its own: a new file, or on the test
    // server a new database (which has the schema's `dual` already).
    std::unique_ptr<Session> newSession(const QString& name = QStringLiteral("Data_Base")) {
        // The name is what a Query looks the session up by, so tests that build queries without
        // naming a session rely on the default name here.
        auto s = std::make_unique<Session>(name);
        if (testengine::onServer()) {
            // Listed before the login is tried, so cleanup still drops the database when
            // openServer throws.
            m_serverDatabases << testengine::newServerDatabase(false, QStringLiteral("OPERADOR"),
                                                               QStringLiteral("ESTACAO01"));
            s->openServer(testengine::serverConnection(m_serverDatabases.last()), QStringLiteral("OPERADOR"));
        } else {
            // The mode is needed for a new file: open without it refuses a path that does not
            // exist, as missingFileAndNotADatabase checks.
            s->open(newPath(), QStringLiteral("OPERADOR"), connection::OpenMode::CreateIfMissing);
            s->run("create table dual (dummy text)");
            // One row and no more, so that a select from dual gives exactly one row.
            s->run("insert into dual values ('X')");
        }
        // The primary key is what makes a duplicate id fail in blockIsOneUnit, and the declared
        // types are what typesAndNulls expects back.
        s->run("create table velda_pcp.caixa (id integer primary key, nome text, peso real, criada date)");
        // The first number drawn is 10; sequences and twoThreadsOnOneSession count from it.
        s->run("create sequence velda_pcp.sq_caixa start with 10");
        return s;
    }

    // A test of the embedded file's own behaviour.
    static bool fileOnly() { return testengine::onServer(); }

private slots:
    // Qt Test calls this after each test function and after each row of a data-driven one, when
    // the test's own sessions are already destroyed. FORCE ends connections that are still open on
    // the database, which would otherwise make the drop fail. On the embedded file the list is
    // empty and nothing happens; the files go with the temporary folder.
    void cleanup() {
        for (const QString& database : std::as_const(m_serverDatabases))
            testengine::onMaintenance(
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
        // Emptied so that the next cleanup drops only what its own test made.
        m_serverDatabases.clear();
    }

    // What a session counts of its connection's work: a read is one statement, a unit of two writes
    // one commit, a write outside a unit a commit of its own; a file counts the pages it wrote, the
    // server the requests it waited for.
    void countsItsWork() {
        auto s = newSession();
        const bool server = testengine::onServer();
        // Three statements and two commits per call: the insert and the update share the unit's
        // commit, the delete runs outside it and commits alone. The delete also leaves the table
        // empty again.
        const auto boxUnit = [&s](int id) {
            {
                Transaction unit(*s);
                s->run("insert into velda_pcp.caixa (id, nome) values (:id, 'a')", {{"id", id}});
                s->run("update velda_pcp.caixa set peso = 2 where id = :id", {{"id", id}});
                unit.commit();
            }
            s->run("delete velda_pcp.caixa where id = :id", {{"id", id}});
        };
        // Each statement once first: on the server a statement is prepared the first time it runs.
        s->run("select count(*) from velda_pcp.caixa");
        boxUnit(1);

        // Counters only grow, so a snapshot before and a subtraction after isolate the one select
        // from the set-up work.
        EngineCounters before = s->counters();
        s->run("select count(*) from velda_pcp.caixa");
        EngineCounters done = s->counters() - before;
        QCOMPARE(done.statements, 1);
        QCOMPARE(done.commits, 0);
        // The file runs inside this process and has nobody to wait for, hence zero.
        QCOMPARE(done.roundTrips, server ? 1 : 0);

        before = s->counters();
        boxUnit(2);
        done = s->counters() - before;
        // BEGIN and COMMIT are not counted as statements, though on the server each costs a round
        // trip: 3 statements and 5 requests.
        QCOMPARE(done.statements, 3);
        QCOMPARE(done.commits, 2);
        if (server) {
            QCOMPARE(done.roundTrips, 5); // BEGIN, the three statements, COMMIT
            QCOMPARE(done.pagesWritten, 0);
        } else {
            QCOMPARE(done.roundTrips, 0);
            // How many pages a commit touches depends on the file's layout, so the test asks only
            // that some were written.
            QVERIFY(done.pagesWritten > 0);
        }
    }

    void missingFileAndNotADatabase() {
        // fileOnly() is true when the run is on the server, so this skips there and the test runs
        // on the embedded file alone. The other file tests use it the same way.
        if (fileOnly())
            QSKIP("do arquivo embarcado");
        Session s(QStringLiteral("x"));
        try {
            // No mode is given, and the default must not create the file.
            s.open(m_dir.filePath("nao_existe.db"), "U");
            QFAIL("opened a missing file");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.category(), DatabaseError::Category::Connection);
            QVERIFY(e.message().contains("não encontrado"));
        }
        // SQLite can create a file just by opening it, so the refusal has to leave nothing behind
        // as well.
        QVERIFY(!QFile::exists(m_dir.filePath("nao_existe.db")));
        const QString text = m_dir.filePath("texto.db");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The content matters: SQLite takes a file of zero bytes for an empty database, while 4096
        // bytes of 'x' lack its header and are refused.
        f.write(QByteArray(4096, 'x'));
        f.close();
        try {
            // The same session is used again, so a failed open must leave it fit for another one.
            s.open(text, "U");
            QFAIL("opened a file that is not a database");
        } catch (const DatabaseError& e) {
            QVERIFY2(e.message().contains("não é um banco de dados"), qPrintable(e.message()));
        }
        QVERIFY(!s.isConnected());
    }

    // A server that refuses the login, a connection text that does not parse or that brings the
    // password: each said in Portuguese, naming the server but never a password.
    void serverConnectionErrors_data() {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("message");
        const QString server = testengine::onServer() ? testengine::serverConnection() : QString();
        const QString host = server.section(u'@', 1).section(u'/', 0, 0); // 127.0.0.1:port
        QTest::newRow("login refused")
            << QStringLiteral("postgresql://ninguem@%1/station").arg(host)
            << "não foi possível conectar ao servidor PostgreSQL " + host + "/station";
        QTest::newRow("no such database")
            << QStringLiteral("postgresql://station@%1/nao_existe").arg(host)
            << "não foi possível conectar ao servidor PostgreSQL " + host + "/nao_existe";
        // The word port has no "=" and value after it, so the text fails to parse before any
        // server is contacted.
        QTest::newRow("text that does not parse")
            << QStringLiteral("host=127.0.0.1 port") << "cadeia de conexão do PostgreSQL inválida";
        // The password here is the word that the test looks for in every row's message; this is
        // the only row that could leak it.
        QTest::newRow("password in the text")
            << QStringLiteral("postgresql://station:segredo@%1/station").arg(host)
            << "não pode trazer a senha";
    }
    void serverConnectionErrors() {
        if (!testengine::onServer())
            QSKIP("só no servidor");
        QFETCH(QString, connection);
        QFETCH(QString, message);
        Session s(QStringLiteral("x"));
        try {
            s.openServer(connection, QStringLiteral("U"));
            QFAIL("connected");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.category(), DatabaseError::Category::Connection);
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QVERIFY2(!e.message().contains(QStringLiteral("segredo")), qPrintable(e.message()));
        }
        QVERIFY(!s.isConnected());
    }

    // A connection that breaks mid-unit: the statement that meets it fails, nothing runs on a new
    // connection in the unit's place, the unit cannot be committed, and once it is rolled back the
    // next statement connects again. Nothing of the unit was written.
    void aBrokenConnectionIsMadeAgain() {
        if (!testengine::onServer())
            QSKIP("só no servidor");
        auto s = newSession();
        // The backend's process id identifies the connection. It is compared at the end to prove
        // that a new one was made.
        const qint64 backend = s->run("select pg_backend_pid() from dual").rows[0][0].toLongLong();
        {
            Transaction unit(*s);
            s->run("insert into velda_pcp.caixa (id, nome) values (1, 'perdida')");
            // Sent over a maintenance connection, so the session learns of the break only when it
            // sends its next statement.
            testengine::onMaintenance(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(backend));
            try {
                s->run("insert into velda_pcp.caixa (id, nome) values (2, 'perdida')");
                QFAIL("ran on a broken connection");
            } catch (const DatabaseError& e) {
                QCOMPARE(e.category(), DatabaseError::Category::Connection);
            }
            // The trap is a silent reconnect: this insert would then succeed on a fresh
            // connection, outside the unit, while the first insert was already lost. It has to
            // fail until the unit is over.
            QVERIFY_THROWS_EXCEPTION(DatabaseError, s->run("insert into velda_pcp.caixa (id) values (3)"));
            // The commit throws and leaves the unit uncommitted, so the end of the block rolls it
            // back and frees the session to connect again.
            QVERIFY_THROWS_EXCEPTION(DatabaseError, unit.commit());
        }
        // This is the first statement after the unit, so it makes the new connection, and it finds
        // none of the unit's rows.
        QCOMPARE(s->run("select count(*) from velda_pcp.caixa").rows[0][0].toInt(), 0);
        QVERIFY(s->run("select pg_backend_pid() from dual").rows[0][0].toLongLong() != backend);
    }

    // Lists handed to IN clauses are each connection's own on a server that many stations share.
    void inClauseListsAreEachConnectionsOwn() {
        if (!testengine::onServer())
            QSKIP("só no servidor");
        auto s = newSession();
        Session other(QStringLiteral("other_station"));
        // Joins the database newSession has just made, so both sessions see the same schema
        // through separate connections.
        other.openServer(testengine::serverConnection(m_serverDatabases.last()), QStringLiteral("OPERADOR"));
        s->run("insert into velda.clausula_in (chave, numero, data) values (9, 1001, '13/12/2026')");
        // Uses the same chave as the other session on purpose. In a table they really shared, the
        // select below would return 1001 and 2002, and the count would be 2.
        other.run("insert into velda.clausula_in (chave, numero) values (9, 2002)");
        QCOMPARE(s->run("select numero from velda.clausula_in where chave = 9").rows,
                 (QVector<QVector<QVariant>>{{1001}}));
        QCOMPARE(other.run("select count(*) from velda.clausula_in").rows[0][0].toInt(), 1);
    }

    // A server that is away is not asked again on every statement: the next attempt waits for a
    // back-off, and the message says when it comes.
    void aServerAwayIsTriedAgainAfterABackOff() {
        if (!testengine::onServer())
            QSKIP("só no servidor");
        // Listening for a moment gets a free port from the system. Once closed, nothing answers
        // there, so the connection is refused at once instead of timing out.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        Session s(QStringLiteral("x"));
        const QString away = QStringLiteral("postgresql://station@127.0.0.1:%1/station").arg(port);
        // This failure starts the back-off.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, s.openServer(away, "U"));
        try {
            // run tries to connect by itself, still within the back-off, so it must fail with the
            // message that announces the next attempt.
            s.run("select 1 from dual");
            QFAIL("connected to a closed port");
        } catch (const DatabaseError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("nova tentativa em")), qPrintable(e.message()));
        }
    }

    // The session is registered as Data_Base and reached as data_base and DATA_BASE; parameters
    // and fields ignore case too, as "ID" for :id and "nome" for NOME show.
    void queriesFindTheSessionByNameWithoutCase() {
        auto s = newSession();
        Query q("insert into velda_pcp.caixa (id, nome) values (:id, :nome)", "data_base");
        q.paramByName("ID").setAsFloat(1);
        q.paramByName("nome").setAsString("primeira");
        q.execSQL();
        QCOMPARE(q.rowsAffected(), 1);
        Query r("select NOME from velda_pcp.caixa where id = :id", "DATA_BASE");
        r.paramByName("id").setAsFloat(1.0); // codes bound as float meet integer keys
        r.open();
        QCOMPARE(r.recordCount(), 1);
        QCOMPARE(r.fieldByName("nome").asString(), QStringLiteral("primeira"));
        // An unknown field or parameter throws. Handing back an empty value would hide a misspelt
        // name.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, r.fieldByName("inexistente"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, r.paramByName("outro"));
        Query orphan("select 1 from dual", "Outro_Banco");
        // The constructor above does not throw for an unknown session name; the failure comes with
        // open.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, orphan.open());
    }

    void typesAndNulls() {
        auto s = newSession();
        s->run("insert into velda_pcp.caixa (id, nome, peso, criada) values (1, :nome, 2.5, :criada)",
               {Bind{"nome", QString()}, Bind{"criada", QDateTime(QDate(2026, 12, 13), QTime(19, 53))}});
        // Mixes plain columns with computed ones. A computed column has no declared type of its
        // own, so the session has to work out that trunc and sysdate give dates, and that peso * 2
        // gives a float.
        Query q("select id, nome, peso, criada, trunc(criada) dia, sysdate agora, peso * 2 dobro, "
                "id + 1 proximo from velda_pcp.caixa");
        q.open();
        QCOMPARE(q.fieldByName("id").type(), FieldType::Integer);
        QCOMPARE(q.fieldByName("peso").type(), FieldType::Float);
        QCOMPARE(q.fieldByName("criada").type(), FieldType::DateTime);
        QCOMPARE(q.fieldByName("dia").type(), FieldType::DateTime);
        QCOMPARE(q.fieldByName("agora").type(), FieldType::DateTime);
        QCOMPARE(q.fieldByName("dobro").type(), FieldType::Float);
        QVERIFY(q.fieldByName("nome").isNull()); // an empty text is NULL
        QCOMPARE(q.fieldByName("criada").asDateTime(), QDateTime(QDate(2026, 12, 13), QTime(19, 53)));
        // trunc drops the time: 13 December 19:53 becomes midnight of the same day.
        QCOMPARE(q.fieldByName("dia").asDateTime(), QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
        QCOMPARE(q.fieldByName("dobro").asFloat(), 5.0);
        // The stored id is 1, so id + 1 is 2, and it reads back as an integer.
        QCOMPARE(q.fieldByName("proximo").asInteger(), 2);
        // There is one row, so a single step goes past the end.
        q.next();
        QVERIFY(q.eof());
        QVERIFY(q.fieldByName("id").isNull()); // past the last row every field is Null
    }

    // A statement the session keeps reads its columns' types anew once the table it reads was
    // made again with other types.
    void typesFollowTheSchema() {
        auto s = newSession();
        s->run("create table velda_pcp.marca (id integer, quando text)");
        s->run("insert into velda_pcp.marca (id, quando) values (1, '5')");
        Query q("select id, quando from velda_pcp.marca");
        q.open();
        QCOMPARE(q.fieldByName("quando").type(), FieldType::Text);
        // q is still open here. SQLite refuses to drop a table while a select on it is running, so
        // an open query must not leave its statement half-read.
        s->run("drop table velda_pcp.marca");
        s->run("create table velda_pcp.marca (id integer, quando date)");
        s->run("insert into velda_pcp.marca (id, quando) values (1, :d)",
               {{"d", QDateTime(QDate(2025, 12, 9), QTime(0, 0))}});
        // The same Query with the same text is opened again. Types remembered from the first open
        // would still say Text for quando.
        q.open();
        QCOMPARE(q.fieldByName("quando").type(), FieldType::DateTime);
    }

    void oracleMeaningKept() {
        auto s = newSession();
        s->run("insert into velda_pcp.caixa (id, nome) values (1, 'b')");
        s->run("insert into velda_pcp.caixa (id, nome) values (2, null)");
        s->run("insert into velda_pcp.caixa (id, nome) values (3, 'a')");
        // Gives the first column of each row as text, with NULL spelt out so that it can be told
        // from an empty string.
        auto column = [&](const QString& sql) {
            QStringList out;
            for (const auto& row : s->run(sql).rows)
                out << (row[0].isValid() ? row[0].toString() : "NULL");
            return out;
        };
        // NULL sorts as the largest value: last when ascending, first when descending. SQLite by
        // itself puts it at the other end.
        QCOMPARE(column("select nome from velda_pcp.caixa order by nome"), (QStringList{"a", "b", "NULL"}));
        QCOMPARE(column("select nome from velda_pcp.caixa order by nome desc"),
                 (QStringList{"NULL", "b", "a"}));
        // The same order must hold inside a window. The NULL name gets number 1, and joining it to
        // "1:" adds nothing, hence the bare "1:" in the result.
        QCOMPARE(column("select row_number() over (order by nome desc) || ':' || nome from velda_pcp.caixa "
                        "order by 1"),
                 (QStringList{"1:", "2:b", "3:a"}));
        // Dividing two integers keeps the fraction; both SQLite and PostgreSQL would give 3 if
        // left alone.
        QCOMPARE(column("select 7 / 2 from dual"), QStringList{"3.5"});
        // LIKE tells case apart. The table holds an 'a', which SQLite's default LIKE would match
        // with 'A%' and count as 1.
        QCOMPARE(column("select count(*) from velda_pcp.caixa where nome like 'A%'"), QStringList{"0"});
        QCOMPARE(column("select 'x' || null || 1.5 from dual"), QStringList{"x1.5"});
    }

    // A number becomes the same text whether `||` or to_char makes it, and whatever the size.
    void numbersBecomeOneText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // A fraction below one loses its leading zero, also after a minus sign.
        QTest::newRow("half") << 0.5 << ".5";
        QTest::newRow("negative fraction") << -0.25 << "-.25";
        QTest::newRow("whole") << 19000.0 << "19000";
        QTest::newRow("shortest decimal") << 12.345 << "12.345";
        // Still written out in full where many formatters change to an exponent; the next two rows
        // are far enough out to need one.
        QTest::newRow("twenty digits") << 1e20 << "100000000000000000000";
        QTest::newRow("too long for digits") << 1.5e300 << "1.5E+300";
        QTest::newRow("too small for digits") << 2.5e-50 << "2.5E-50";
    }
    void numbersBecomeOneText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        auto s = newSession();
        // One bound value feeds both columns, so a difference can come only from the two ways of
        // making text.
        const ResultSet r = s->run("select :v || '' a, to_char(:v) b from dual", {{"v", value}});
        QCOMPARE(r.rows[0][0].toString(), text);
        QCOMPARE(r.rows[0][1].toString(), text);
    }

    void sequences() {
        auto s = newSession();
        // Names in capitals reach the sequence that was created in lower case, and the first draw
        // gives the start value itself, not the one after it.
        QCOMPARE(s->run("SELECT VELDA_PCP.SQ_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL").rows[0][0].toLongLong(),
                 10);
        const ResultSet r = s->run("select velda_pcp.sq_caixa.nextval \"Id\" from dual");
        // A quoted alias keeps its capitals in the column name.
        QCOMPARE(r.columnNames, QStringList{"Id"});
        QCOMPARE(r.rows[0][0].toLongLong(), 11);
        try {
            s->run("select velda_pcp.sq_nenhuma.nextval x from dual");
            QFAIL("drew from a missing sequence");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.category(), DatabaseError::Category::NotFound);
            QVERIFY(e.message().contains("velda_pcp.sq_nenhuma"));
        }
    }

    void blockIsOneUnit() {
        auto s = newSession();
        // The second insert breaks the primary key. The first had already succeeded, so the count
        // of 0 below shows that the whole block was undone.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, s->run("begin insert into velda_pcp.caixa (id) values (1); "
                                                       "insert into velda_pcp.caixa (id) values (1); end;"));
        QCOMPARE(s->run("select count(*) from velda_pcp.caixa").rows[0][0].toInt(), 0);
        s->run("begin insert into velda_pcp.caixa (id) values (1); insert into velda_pcp.caixa (id) values "
               "(2); end;");
        QCOMPARE(s->run("select count(*) from velda_pcp.caixa").rows[0][0].toInt(), 2);
    }

    void unitRollsBackUnlessCommittedAndNests() {
        auto s = newSession();
        {
            // Never committed, so the end of the block rolls the insert back.
            Transaction unit(*s);
            s->run("insert into velda_pcp.caixa (id) values (1)");
        }
        QCOMPARE(s->run("select count(*) from velda_pcp.caixa").rows[0][0].toInt(), 0);
        {
            Transaction outer(*s);
            s->run("insert into velda_pcp.caixa (id) values (1)");
            {
                // The inner unit ends without a commit and undoes only its own insert of id 2. The
                // outer one can still commit id 1, which leaves a count of 1.
                Transaction inner(*s);
                s->run("insert into velda_pcp.caixa (id) values (2)");
            }
            outer.commit();
        }
        QCOMPARE(s->run("select count(*) from velda_pcp.caixa").rows[0][0].toInt(), 1);
    }

    // A unit holds the session: another thread's statement runs only after it, never inside it.
    void otherThreadsWaitForAUnit() {
        auto s = newSession();
        QSemaphore started;
        // Declared outside the unit's block because the thread has to outlive the unit.
        std::thread other;
        {
            Transaction unit(*s);
            s->run("insert into velda_pcp.caixa (id, nome) values (1, 'desfeita')");
            other = std::thread([&] {
                // Released before the insert, not after it: the insert cannot finish while the
                // unit is open, so waiting for its end here would block both threads for good.
                started.release();
                s->run("insert into velda_pcp.caixa (id, nome) values (2, 'outra thread')");
            });
            QVERIFY(started.tryAcquire(1, 10000));
        } // rolled back
        // Joined only once the unit is over. A join inside the block would deadlock, with the unit
        // waiting for the thread and the thread for the unit.
        other.join();
        const ResultSet r = s->run("select nome from velda_pcp.caixa");
        // Had the other insert slipped into the unit, the rollback would have taken it along and
        // the table would be empty.
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("outra thread"));
    }

    void twoThreadsOnOneSession() {
        auto s = newSession();
        // Each thread has its own ids, 1000 to 1299 and 5000 to 5299, and stores its base as nome.
        // It can therefore count its own rows whatever the other thread does: after round i there
        // must be i + 1.
        auto work = [&](int base) {
            for (int i = 0; i < 300; ++i) {
                Query ins("insert into velda_pcp.caixa (id, nome) values (:id, :nome)");
                ins.paramByName("id").setAsInteger(base + i);
                ins.paramByName("nome").setAsString(QString::number(base));
                ins.execSQL();
                Query read("select count(*) n from velda_pcp.caixa where nome = :nome");
                read.paramByName("nome").setAsString(QString::number(base));
                read.open();
                // A wrong count means that the parameters or results of the two threads were
                // mixed. The exception ends this thread's loop and is picked up by guarded.
                if (read.fieldByName("n").asInteger() != i + 1)
                    throw std::runtime_error("a thread saw a count that is not its own");
                NextSequenceValueProbe(*s);
            }
        };
        std::exception_ptr failure;
        // An exception that leaves a std::thread ends the whole program, so it is kept here and
        // checked after both joins.
        auto guarded = [&](int base) {
            try {
                work(base);
            } catch (...) {
                failure = std::current_exception();
            }
        };
        std::thread a(guarded, 1000), b(guarded, 5000);
        a.join();
        b.join();
        QVERIFY(!failure);
        QCOMPARE(s->run("select count(*) from velda_pcp.caixa").rows[0][0].toInt(), 600);
        // 600 draws starting at 10 use up 10 to 609, so the next is 610. A lower number would mean
        // that two draws got the same value.
        QCOMPARE(s->run("select velda_pcp.sq_caixa.nextval v from dual").rows[0][0].toInt(), 10 + 600);
    }

    // The host opens its connection, the session works on it and lets it go without closing it.
    void adoptsAHostConnection() {
        if (fileOnly())
            QSKIP("do arquivo embarcado");
        // Lives at the same level as the host's connection, so it is still there when the session
        // is gone and the host goes on working.
        connection::Context hostContext;
        const QString path = newPath();
        sqlite3* host =
            connection::open(path, "HOSTUSER", connection::OpenMode::CreateIfMissing, &hostContext);
        // This database is not made by newSession, so the host creates dual itself for the
        // session's select.
        QVERIFY(
            sqlite3_exec(
                host,
                "create table t (a integer); create table dual (dummy text); insert into dual values ('X')",
                nullptr, nullptr, nullptr) == SQLITE_OK);
        {
            Session s(QStringLiteral("Data_Base"));
            s.adopt(host);
            QVERIFY(s.isConnected());
            QVERIFY(!s.ownsConnection());
            // Nobody told the session a user; it takes the one the host's connection was opened
            // with.
            QCOMPARE(s.user(), QStringLiteral("HOSTUSER"));
            Query q("select user u from dual");
            q.open();
            QCOMPARE(q.fieldByName("u").asString(), QStringLiteral("HOSTUSER"));
            s.run("insert into t values (1)");
            s.close();
        } // the session is gone; the host's connection must still work
        sqlite3_stmt* stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(host, "select count(*) from t", -1, &stmt, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(stmt, 0), 1);
        sqlite3_finalize(stmt);
        // sqlite3_close answers SQLITE_BUSY while a prepared statement is left on the connection.
        // SQLITE_OK therefore proves that the session finalized all of its own, and it is also why
        // stmt is finalized first.
        QCOMPARE(sqlite3_close(host), SQLITE_OK); // nothing of the session is left open on it
    }

    void connectsByItselfWithItsOwnParameters() {
        if (fileOnly())
            QSKIP("do arquivo embarcado");
        const QString path = newPath();
        { newSession("setup")->run("select 1 from dual"); }
        Session s(QStringLiteral("Data_Base"));
        // newSession took the number after path's, so m_files now names the file it made. If path
        // is s7.db, the setup file is s8.db, which already holds dual.
        s.setParams(
            {"SERVER NAME=" + m_dir.filePath(QStringLiteral("s%1.db").arg(m_files)), "USER NAME=PROPRIO"});
        int setUps = 0;
        // Counts connections: the first run below connects by itself, and the second must reuse
        // that connection, so the count stays at 1.
        s.afterConnect = [&](Session&) { ++setUps; };
        QCOMPARE(s.run("select user u from dual").rows[0][0].toString(), QStringLiteral("PROPRIO"));
        s.run("select 1 from dual");
        QCOMPARE(setUps, 1);
        // Parameters cannot be changed while the session is connected.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, s.setParams({}));
        Session none(QStringLiteral("Sem_Parametros"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, none.run("select 1 from dual"));
        Q_UNUSED(path);
    }

    void clockOffset() {
        auto s = newSession();
        // An eighth of a day is 3 hours, or 10800 seconds, which is the difference checked below.
        s->setClockOffsetDays(0.125);
        Query q("SELECT SYSDATE \"Data\" FROM DUAL");
        q.open();
        const qint64 offsetSeconds = QDateTime::currentDateTime().secsTo(q.fieldByName("Data").asDateTime());
        // The five seconds allow for the time that passes between the query and reading the local
        // clock.
        QVERIFY2(qAbs(offsetSeconds - 3 * 3600) <= 5, qPrintable(QString::number(offsetSeconds)));
    }

    void errorsAreClearAndHideThePassword() {
        auto s = newSession();
        try {
            s->run("select * from velda_pcp.nao_existe");
            QFAIL("no error");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.category(), DatabaseError::Category::NotFound);
            QVERIFY2(e.message().contains("tabela ou view inexistente: velda_pcp.nao_existe"),
                     qPrintable(e.message()));
        }
        try {
            s->run("selec 1 from dual");
            QFAIL("no error");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.category(), DatabaseError::Category::Syntax);
        }
        try {
            // Whichever statement of the block fails, a message that quotes the text must not
            // carry the password along.
            s->run("begin SET ROLE VELDA_USER IDENTIFIED BY segredo123; select * from nada; end;");
            QFAIL("no error");
        } catch (const DatabaseError& e) {
            QVERIFY2(!e.message().contains("segredo123"), qPrintable(e.message()));
        }
    }

    // A NUL ended the statement for SQLite: the DELETE lost its WHERE and emptied the table.
    void aNulByteRunsNothing_data() {
        QTest::addColumn<QString>("statement");
        // Added as a QChar because a plain string literal with a NUL inside would be cut at that
        // point when turned into a QString.
        const QChar nul(u'\0');
        QTest::newRow("delete") << QString("delete from velda_pcp.caixa") + nul + "where id = 1";
        QTest::newRow("delete without from") << QString("DELETE velda_pcp.caixa") + nul + "WHERE id = 1";
        QTest::newRow("update") << QString("update velda_pcp.caixa set nome = 'z'") + nul + "where id = 1";
        // Here the NUL sits in the second statement. The first one is valid and would delete row
        // 1, so the whole text has to be refused before any of it runs.
        QTest::newRow("block") << QString("begin delete from velda_pcp.caixa where id = 1; delete from "
                                          "velda_pcp.caixa") +
                                      nul + "where id = 2; end;";
    }

    void aNulByteRunsNothing() {
        QFETCH(QString, statement);
        auto s = newSession();
        s->run("insert into velda_pcp.caixa (id, nome) values (1, 'a')");
        s->run("insert into velda_pcp.caixa (id, nome) values (2, 'b')");
        try {
            s->run(statement);
            QFAIL("ran a statement holding a NUL");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.category(), DatabaseError::Category::Syntax);
            QVERIFY2(e.message().contains("caractere nulo (posição "), qPrintable(e.message()));
        }
        // Both rows with their old names: this covers the deletes, the update to 'z' and the block
        // alike.
        const ResultSet rows = s->run("select id, nome from velda_pcp.caixa order by id");
        QCOMPARE(rows.rows.size(), 2);
        QCOMPARE(rows.rows[0][1].toString(), QStringLiteral("a"));
        QCOMPARE(rows.rows[1][1].toString(), QStringLiteral("b"));
    }

    // Deep statements never crash: the translator refuses past its bounds, SQLite's parser past its
    // own, both in Portuguese; a long `||` run still runs.
    void deepStatements_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("expected"); // the value, or the start of the message
        QTest::addColumn<bool>("fails");
        // For n = 2 this gives: select ((7)) v from dual.
        auto parens = [](int n) {
            return "select " + QString(n, u'(') + "7" + QString(n, u')') + " v from dual";
        };
        QStringList letters;
        QString expected;
        // Builds the operands and the expected text together. Every seventh operand is null,
        // starting at i = 3, and adds nothing to the result, so it begins "abcefgh", without the
        // d.
        for (int i = 0; i < 3000; ++i) {
            letters << (i % 7 == 3 ? QStringLiteral("null")
                                   : QStringLiteral("'%1'").arg(QChar(u'a' + i % 26)));
            if (i % 7 != 3)
                expected += QChar(u'a' + i % 26);
        }
        QTest::newRow("60 parentheses") << parens(60) << "7" << false;
        // The file's parser has bounds a server does not have; the server runs these.
        const bool server = testengine::onServer();
        // 150 levels are within the translator's bound of 200, so the statement reaches the
        // engine. The file's parser refuses it, and the server returns 7.
        QTest::newRow("150 parentheses: past SQLite's parser")
            << parens(150) << (server ? "7" : "comando aninhado demais para o banco embarcado") << !server;
        // Past the translator's own bound, so it fails the same way on both engines.
        QTest::newRow("17 000 parentheses")
            << parens(17000) << "não suportado no banco embarcado: mais de 200" << true;
        QTest::newRow("3000 operands of ||, nulls among them")
            << "select " + letters.join(" || ") + " v from dual" << expected << false;
        // 29999 repeats and a final one make 30 000 operands, over the bound of 5000; the row
        // above stays under it with 3000.
        QTest::newRow("30 000 operands of ||")
            << "select " + QString("'a' || ").repeated(29999) + "'a' v from dual"
            << "não suportado no banco embarcado: expressão com mais de 5000" << true;
        // Both operators rank the same and go from left to right: 1 + 2 is 3, 3 || 3 is "33", and
        // "33" + 4 is 37.
        QTest::newRow("|| and + left to right") << "select 1 + 2 || 3 + 4 v from dual"
                                                << "37" << false;
        // 1999 repeats and the last 1 add up to 2000 on the server. SQLite counts each + as one
        // more level of depth and refuses.
        QTest::newRow("2000 operands of +: past SQLite's depth")
            << "select " + QString("1 + ").repeated(1999) + "1 v from dual"
            << (server ? "2000" : "expressão profunda demais para o banco embarcado") << !server;
    }

    void deepStatements() {
        QFETCH(QString, statement);
        QFETCH(QString, expected);
        QFETCH(bool, fails);
        auto s = newSession();
        try {
            const ResultSet r = s->run(statement);
            // Reaching this point in a row that should fail is itself an error, whatever the
            // value.
            QVERIFY2(!fails, "ran");
            QCOMPARE(sqlvalue::toText(r.rows.value(0).value(0)), expected);
        } catch (const DatabaseError& e) {
            // Only the start of the message is compared, so more detail may follow it.
            QVERIFY2(fails && e.message().startsWith(expected), qPrintable(e.message()));
            QVERIFY(e.category() == DatabaseError::Category::Unsupported);
        }
        // The session must remain usable after a refusal.
        QCOMPARE(s->run("select 1 + 1 v from dual").rows[0][0].toLongLong(), 2);
    }

    // Written databases keep WAL and a full sync on every commit.
    void writableDatabaseKeepsWalAndFullSync() {
        if (fileOnly())
            QSKIP("do arquivo embarcado");
        auto s = newSession();
        QVERIFY(!s->isReadOnly());
        QCOMPARE(s->run("pragma journal_mode").rows[0][0].toString(), QStringLiteral("wal"));
        // 2 is SQLite's number for FULL.
        QCOMPARE(s->run("pragma synchronous").rows[0][0].toLongLong(), 2);
    }

    // A database that cannot be written where it lies (a read-only mount, no permission) opens for
    // reading: SELECTs work, writes fail saying so, and the file is left as it was.
    void unwritableDatabaseOpensForReading_data() {
        QTest::addColumn<bool>("folderToo");
        QTest::newRow("file without write permission") << false;
        QTest::newRow("file and folder unwritable, as on a read-only mount") << true;
    }

    void unwritableDatabaseOpensForReading() {
        if (fileOnly())
            QSKIP("do arquivo embarcado");
        QFETCH(bool, folderToo);
        // A folder of its own, because one of the rows takes the write permission from the folder
        // itself.
        const QString folder = m_dir.filePath(QStringLiteral("ro%1").arg(++m_files));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/base.db");
        {
            // In a block so that the writer is closed before the permissions go. Closing the last
            // connection moves the WAL into the database and removes it, which leaves a complete
            // file to read.
            Session w(QStringLiteral("w"));
            w.open(path, "U", connection::OpenMode::CreateIfMissing);
            w.run("create table velda_pcp.caixa (id integer primary key, nome text)");
            w.run("insert into velda_pcp.caixa values (1, 'primeira')");
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        // Declared before the reading session, so the session is destroyed first and the
        // permissions come back last, in time for the temporary folder to be deleted.
        Unwritable guard(folderToo ? QStringList{path, folder} : QStringList{path});
        if (!guard.holds)
            QSKIP("neither permission bits nor the immutable attribute stop writes here");

        Session s(QStringLiteral("ro"));
        s.open(path, "OPERADOR");
        QVERIFY(s.isReadOnly());
        QCOMPARE(s.user(), QStringLiteral("OPERADOR"));
        QCOMPARE(s.run("select nome from velda_pcp.caixa where id = 1").rows[0][0].toString(),
                 QStringLiteral("primeira"));
        // Includes a delete without FROM and a block, since both are rewritten or split before
        // they reach the engine and must end in the same message.
        const QStringList writes = {"insert into velda_pcp.caixa values (2, 'x')",
                                    "update velda_pcp.caixa set nome = 'y'", "delete velda_pcp.caixa",
                                    "begin delete from velda_pcp.caixa; end;"};
        for (const QString& write : writes) {
            try {
                s.run(write);
                QFAIL(qPrintable("wrote: " + write));
            } catch (const DatabaseError& e) {
                QVERIFY2(e.message().contains("somente leitura"), qPrintable(e.message()));
                QCOMPARE(e.category(), DatabaseError::Category::Connection);
            }
        }
        {
            // A unit that only reads commits, as `station sql` runs its statements in one.
            Transaction unit(s);
            QCOMPARE(s.run("select count(*) n from velda_pcp.caixa").rows[0][0].toLongLong(), 1);
            unit.commit();
        }
        // Closed before the comparison, so that anything written on closing would show up too.
        s.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // An unwritable folder cannot hold the WAL index; reading the file alone would miss what a
    // writer left in its -wal file, so that is refused rather than answered with old rows.
    void unwritableDatabaseWithPendingWalIsRefused() {
        if (fileOnly())
            QSKIP("do arquivo embarcado");
        const QString source = newPath();
        const QString folder = m_dir.filePath(QStringLiteral("ro%1").arg(++m_files));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/base.db");
        sqlite3* db = nullptr;
        // Plain SQLite is used here because the test needs a WAL that is deliberately left
        // unmerged.
        QCOMPARE(sqlite3_open(source.toUtf8().constData(), &db), SQLITE_OK);
        // With automatic checkpoints off, the new table and its row stay in the -wal file and are
        // not moved into the database.
        QCOMPARE(sqlite3_exec(db,
                              "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                              "CREATE TABLE t (x); INSERT INTO t VALUES (1);",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // Copied while the writer is open: the rows are only in the -wal file.
        QVERIFY(QFile::copy(source, path));
        // Both copies have to be made before the close below, which would merge the WAL into the
        // source and delete it.
        QVERIFY(QFile::copy(source + "-wal", path + "-wal"));
        sqlite3_close(db);
        // Without pending changes in the copy, the refusal would prove nothing.
        QVERIFY(QFileInfo(path + "-wal").size() > 0);
        Unwritable guard({path, path + "-wal", folder});
        if (!guard.holds)
            QSKIP("neither permission bits nor the immutable attribute stop writes here");
        Session s(QStringLiteral("ro"));
        try {
            s.open(path, "U");
            QFAIL("opened without the -wal file's changes");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.category(), DatabaseError::Category::Connection);
            // The message has to name the -wal file, so that the user knows which changes are in
            // the way.
            QVERIFY2(e.message().contains("não pode ser gravado") && e.message().contains("base.db-wal"),
                     qPrintable(e.message()));
        }
        QVERIFY(!s.isConnected());
    }

    void unwritableFileThatIsNotADatabase() {
        if (fileOnly())
            QSKIP("do arquivo embarcado");
        const QString folder = m_dir.filePath(QStringLiteral("ro%1").arg(++m_files));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/texto.db");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        // Being unwritable must not hide the real cause: the message has to be the same as for a
        // writable file that is no database.
        Unwritable guard({path, folder});
        if (!guard.holds)
            QSKIP("neither permission bits nor the immutable attribute stop writes here");
        Session s(QStringLiteral("ro"));
        try {
            s.open(path, "U");
            QFAIL("opened a file that is not a database");
        } catch (const DatabaseError& e) {
            QVERIFY2(e.message().contains("não é um banco de dados"), qPrintable(e.message()));
        }
    }

private:
    // Makes files and folders unwritable for this process, as a read-only mount does: the
    // permission bits for an ordinary user; for root, who passes them, the immutable attribute.
    struct Unwritable {
        QStringList paths;
        // Set only when chattr succeeded, and it tells the destructor that there is an attribute
        // to take off.
        bool immutable = false;
        // The measured result, not the hoped-for one. Where it is false, the tests skip, as they
        // would otherwise run on files that can still be written.
        bool holds = false;

        // Asks the system instead of reading the permission bits, because root may write whatever
        // the bits say.
        static bool writable(const QString& path) {
            return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
        }

        explicit Unwritable(const QStringList& list) : paths(list) {
            // A folder keeps its execute bit; without it the files inside could not be reached
            // even for reading.
            for (const QString& p : paths)
                QFile::setPermissions(p, QFileInfo(p).isDir() ? QFile::ReadOwner | QFile::ExeOwner
                                                              : QFile::ReadOwner);
            // Only when the bits were not enough, as for root. chattr needs privileges and a file
            // system that supports the attribute, so it may fail or be absent; execute then
            // returns something other than 0 and immutable stays false.
            if (std::any_of(paths.begin(), paths.end(), writable)) {
                immutable = QProcess::execute("chattr", QStringList{"+i"} + paths) == 0;
            }
            // Measured again after both attempts; a single path that is still writable makes it
            // false.
            holds = std::none_of(paths.begin(), paths.end(), writable);
        }
        // Undoes the steps in reverse. The attribute has to go first, since permissions cannot be
        // changed on an immutable file. Every path then gets full owner rights, whatever it had
        // before, which lets the temporary folder be removed.
        ~Unwritable() {
            if (immutable)
                QProcess::execute("chattr", QStringList{"-i"} + paths);
            for (const QString& p : paths)
                QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    };

    // Draws one number and drops it; only the step of the sequence matters to the thread test that
    // counts the draws.
    static void NextSequenceValueProbe(Session& s) { s.run("select velda_pcp.sq_caixa.nextval v from dual"); }
};

// Gives the program a main with a QCoreApplication, so it runs without a display. The .moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(SessionTest)
#include "session_test.moc"
