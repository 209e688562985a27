// The query helpers every part of the module calls, on a real host database.
#include "data_module.h"
#include "database_error.h"
#include "query.h"
#include "query_helpers.h"
#include "test_database.h"

#include <QBuffer>
#include <QtTest>

// Runs each helper against a fresh TestDatabase. The helpers take no connection and find the
// current session themselves, so a test prepares data through db and then calls the helper with
// nothing but its own arguments.
class QueryHelpersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;

    // Fills only the code and the name. Tests that need sif or logotipo set them afterwards with
    // an update that has no where clause and so touches every company added.
    void addCompany(int code, const QString& name) {
        db->run("insert into velda_fis.empresa (codigo_empresa, razao_social) values (:c, :n)",
                {{"c", code}, {"n", name}});
    }

private slots:
    // A new database for each test function, so rows, session settings and sequence draws don't
    // carry over.
    void init() { db = std::make_unique<TestDatabase>(); }
    void cleanup() { db.reset(); }

    void lookupValue() {
        addCompany(1, "Frigorífico Um");
        addCompany(2, "Frigorífico Dois");
        // Gives both companies the same value, so that the later search by SIF finds two rows.
        db->run("update velda_fis.empresa set sif = 77");
        QCOMPARE(LookupValue("VELDA_FIS.EMPRESA", "RAZAO_SOCIAL", "CODIGO_EMPRESA", "", 2).toString(),
                 QStringLiteral("Frigorífico Dois"));
        // The extra condition is added to the key rather than replacing it: company 2 exists, but
        // its name does not end in Um, so nothing is found.
        QCOMPARE(
            LookupValue("VELDA_FIS.EMPRESA", "RAZAO_SOCIAL", "CODIGO_EMPRESA", "razao_social like '%Um'", 2),
            QVariant());
        QCOMPARE(LookupValue("VELDA_FIS.EMPRESA", "CODIGO_EMPRESA", "SIF", "", 77).toInt(), 1); // first row
        // A missing row gives an invalid QVariant, while an unknown table or column throws.
        // Callers can tell "not found" from a wrong name.
        QVERIFY(!LookupValue("VELDA_FIS.EMPRESA", "RAZAO_SOCIAL", "CODIGO_EMPRESA", "", 99).isValid());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, LookupValue("VELDA_FIS.NADA", "X", "Y", "", 1));
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 LookupValue("VELDA_FIS.EMPRESA", "X", "CODIGO_EMPRESA", "", 1));
    }

    void configValue() {
        QCOMPARE(GetConfigValue("CODIGO_EMPRESA_PADRAO").toInt(), 1);
        QCOMPARE(GetConfigValue("codigo_empresa_padrao").toInt(), 1);
        // The argument is taken as a column name, matched in any letter case, so an expression is
        // refused even though it would be valid in a select.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, GetConfigValue("nvl(idioma_padrao, 0)")); // not named so
        db->run("delete velda.config_velda");
        QVERIFY(!GetConfigValue("IDIOMA_PADRAO").isValid());
    }

    void sequences() {
        const double first = NextSequenceValue("  VELDA_PCP.SQ_NUMERO_CAIXA ");
        // Compares with the previous draw, so the test does not depend on where the sequence
        // starts. The blanks around the name are dropped here and in the error message below.
        QCOMPARE(NextSequenceValue("VELDA_PCP.SQ_NUMERO_CAIXA"), first + 1);
        try {
            NextSequenceValue(" VELDA_PCP.SQ_NAO_EXISTE ");
            QFAIL("drew from a missing sequence");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.message(), QStringLiteral("Sequence VELDA_PCP.SQ_NAO_EXISTE não existe!"));
        }
    }

    void serverClockCompanyAndUser() {
        // Sets the session's clock a day back. A helper reading the local clock would give about 0
        // seconds here instead of about -86400; five seconds are allowed for the run itself.
        db->session().setClockOffsetDays(-1);
        const qint64 seconds = QDateTime::currentDateTime().secsTo(GetServerDateTime());
        QVERIFY(qAbs(seconds + 86400) <= 5);
        QCOMPARE(GetCurrentUser(), QStringLiteral("OPERADOR"));
        Query set("BEGIN VELDA.PKG_VELDA.SET_EMPRESA(:empresa); END;");
        set.paramByName("empresa").setAsFloat(3);
        set.execSQL();
        QCOMPARE(GetCurrentCompany(), QVariant(3));
        addCompany(3, "Frigorífico Três");
        // The name comes back in upper case, accented letters included. An unknown company gives
        // an empty string, not an error.
        QCOMPARE(GetCompanyName(3), QStringLiteral("FRIGORÍFICO TRÊS"));
        QCOMPARE(GetCompanyName(4), QString());
    }

    void allCompaniesNeedNoDatabase() {
        // With the session closed a query would have nothing to run on, so the codes 0 and -1 must
        // be answered before any lookup.
        db->closeSession(); // no session at all
        QCOMPARE(GetCompanyName(0), QStringLiteral("<Todas>"));
        QCOMPARE(GetCompanyName(-1), QStringLiteral("<Todas>"));
    }

    // The logo belongs to the session's current company, so the company is set first. A null
    // column, bytes that are not a picture and a missing row must all end in a null image, without
    // an exception.
    void companyLogo() {
        addCompany(1, "Um");
        db->run("BEGIN VELDA.PKG_VELDA.SET_EMPRESA(1); END;");
        QVERIFY(GetCompanyLogo().isNull()); // null picture
        QImage logo(8, 4, QImage::Format_RGB32);
        logo.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "PNG");
        db->run("update velda_fis.empresa set logotipo = :l", {{"l", png}});
        QCOMPARE(GetCompanyLogo().size(), QSize(8, 4));
        db->run("update velda_fis.empresa set logotipo = :l", {{"l", QByteArray("not a picture")}});
        QVERIFY(GetCompanyLogo().isNull());
        db->run("BEGIN VELDA.PKG_VELDA.SET_EMPRESA(2); END;");
        QVERIFY(GetCompanyLogo().isNull()); // no row
    }

    void inClause() {
        AddInClauseValue(9, 12.5);
        // The type of the value picks the column: numbers go to numero, dates to data and texts to
        // caracter, leaving the others null.
        AddInClauseValue(9, QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
        AddInClauseValue(9, QStringLiteral("abc"));
        AddInClauseValue(8, 7);
        // The row order relies on nulls sorting last, as in Oracle: the number first, then the
        // date, then the text, which has neither.
        const ResultSet r = db->run(
            "select numero, data, caracter from velda.clausula_in where chave = 9 order by numero, data");
        QCOMPARE(r.rows.size(), 3);
        QCOMPARE(r.rows[0][0].toDouble(), 12.5);
        QCOMPARE(r.rows[1][1].toDateTime(), QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
        QCOMPARE(r.rows[2][2].toString(), QStringLiteral("abc"));
        // The type must match exactly: the int 7 was accepted above, but 5 as qlonglong or uint is
        // refused, as are a bool and an empty QVariant.
        for (const QVariant& bad : {QVariant(true), QVariant(), QVariant(qlonglong(5)), QVariant(uint(5))}) {
            try {
                AddInClauseValue(9, bad);
                QFAIL("took a value of another type");
            } catch (const DatabaseError& e) {
                QCOMPARE(e.message(), QStringLiteral("Tipo de dado inválido!"));
            }
        }
        ClearInClause(9);
        QCOMPARE(db->scalar("select count(*) from velda.clausula_in where chave = 9").toInt(), 0);
        // Clearing one key must leave the values stored under the others.
        QCOMPARE(db->scalar("select count(*) from velda.clausula_in where chave = 8").toInt(), 1);
    }

    void layoutUsageDate() {
        db->run("insert into velda_ven.layout_exp (id_layout_exp, descricao, ativo) values (5, 'Caixa', 1)");
        SetLayoutUsageDate("data_base", 5);
        const QDateTime used =
            db->run("select data_utilizacao from velda_ven.layout_exp").rows[0][0].toDateTime();
        // The helper is given no time, so the stored one is compared with the clock, with five
        // seconds of tolerance.
        QVERIFY(qAbs(used.secsTo(QDateTime::currentDateTime())) <= 5);
    }

    void hostSessionParams() {
        db->run("insert into velda.velda_session (name, c_value, n_value) values ('*BDE*LANGUAGE', '2', 2)");
        db->run("insert into velda.velda_session (name, c_value, n_value) values ('*BDE*DEFAULT COMPANY', "
                "'5', 1)");
        db->run("insert into velda.velda_session (name, c_value, n_value) values ('*bde*OUTRO', 'x', 3)");
        db->run("insert into velda.velda_session (name, c_value, n_value) values ('SEM PREFIXO', 'y', 0)");
        // The prefix is removed, the value comes from c_value (5, not the 1 in n_value), and CR LF
        // stands between entries but not after the last. Insertion order does not count: DEFAULT
        // COMPANY was added second and comes out first.
        QCOMPARE(ReadHostSessionParams(), QStringLiteral("DEFAULT COMPANY=5\r\nLANGUAGE=2"));
        QCOMPARE(db->scalar("select count(*) from velda.velda_session where name like '*BDE*%'").toInt(), 0);
        // Reading deletes the rows it returned, so a second call gives an empty string. The
        // lower-case prefix does not match, which leaves that row and the one without a prefix.
        QCOMPARE(db->scalar("select count(*) from velda.velda_session").toInt(), 2); // others stay
        QCOMPARE(ReadHostSessionParams(), QString());
    }

    void connectionSetUpWhenTheSessionLogsInByItself() {
        const QString path = db->path();
        // Ends the test's own session, so that the module has to log in with its settings; the
        // path was fetched beforehand.
        db->closeSession();
        ModuleSettings settings;
        settings.databasePath = path;
        settings.user = "PROPRIO";
        settings.defaultCompany = 4;
        settings.rolePassword = "segredo";
        TDataModule_Library module(settings);
        // Building the module must not connect. The next query does, and the default company has
        // to be in place before it is answered.
        QVERIFY(!module.Database1.isConnected());
        QCOMPARE(GetCurrentCompany(), QVariant(4)); // the first query connects and sets the company up
        QCOMPARE(GetCurrentUser(), QStringLiteral("PROPRIO"));
        module.SetEmpresa(6);
        QCOMPARE(GetCurrentCompany(), QVariant(6));
    }

    void languageDispatcher() {
        LanguageDispatcher d;
        QCOMPARE(d.activeLanguageName(), QStringLiteral("Portuguese"));
        d.setActiveLanguage(2);
        QCOMPARE(d.activeLanguageName(), QStringLiteral("Spanish"));
        d.setActiveLanguage(7);
        // The number is kept as given even when it brings no new name: after 7 the name still
        // reads Spanish. Zero is refused with an exception.
        QCOMPARE(d.activeLanguage(), 7);
        QCOMPARE(d.activeLanguageName(), QStringLiteral("Spanish"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, d.setActiveLanguage(0));
    }

    void hexToText_data() {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<QString>("text");
        // Four digits make one UTF-16 unit with the low byte first: 4100 is 0x0041, the letter A.
        QTest::newRow("two characters") << QByteArray("41004200") << QStringLiteral("AB");
        QTest::newRow("three") << QByteArray("410042004300") << QStringLiteral("ABC");
        // Seven digits hold one whole group of four; the incomplete rest is dropped.
        QTest::newRow("odd digit count") << QByteArray("4100420") << QStringLiteral("A");
        QTest::newRow("lower case, accent") << QByteArray("e300") << QStringLiteral("ã");
        // The length is fixed by the digit count, twelve digits giving three characters.
        // Conversion stops at zz, so the rest stays zero, even the valid 4300.
        QTest::newRow("stops at a bad pair")
            << QByteArray("4100zz004300") << QString(QChar(u'A')) + QChar(0) + QChar(0);
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void hexToText() {
        QFETCH(QByteArray, hex);
        QFETCH(QString, text);
        QCOMPARE(HexToText(hex), text);
    }

    void stationName_data() {
        QTest::addColumn<QString>("clientName");
        QTest::addColumn<bool>("usesComputerName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("remote client") << "balanca7" << false << "BALANCA7";
        // Only the letter case changes; blanks around a remote name are kept.
        QTest::newRow("untrimmed remote name") << " caixa02 " << false << " CAIXA02 ";
        // The rows marked true hold names that are rejected in favour of the computer's own. Their
        // expected text stays empty because that name differs from machine to machine.
        QTest::newRow("three characters") << "abc" << true << "";
        QTest::newRow("console") << "Console" << true << "";
        QTest::newRow("font name") << "MS Sans Serif" << true << "";
        QTest::newRow("question mark") << "term?nal" << true << "";
        QTest::newRow("unset") << "" << true << "";
    }

    void stationName() {
        QFETCH(QString, clientName);
        QFETCH(bool, usesComputerName);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("ClientName");
        qputenv("ClientName", clientName.toUtf8());
        const QString name = GetStationName();
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the changed variable to later tests.
        qputenv("ClientName", saved);
        // The fallback is the host name cut to 15 characters and then put in upper case.
        QCOMPARE(name, usesComputerName ? QSysInfo::machineHostName().left(15).toUpper() : expected);
    }

    void tempFolder() {
        // The closing slash lets a file name be appended directly.
        QVERIFY(GetTempFolder().endsWith('/'));
        QVERIFY(QDir(GetTempFolder()).exists());
    }
};

QTEST_GUILESS_MAIN(QueryHelpersTest)
#include "query_helpers_test.moc"
