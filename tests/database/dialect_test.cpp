// The Oracle statements the station and the label layouts are written in, and what SQLite gets.
#include "database_error.h"
#include "oracle_dialect.h"

#include <QtTest>

// Checks the translator through its free functions alone, comparing the text and step details it
// returns; no database is opened. Qt Test pairs a slot with the one of the same name ending in
// `_data` and runs it once per row, so the column names there must match the QFETCH names, and the
// values of a row must follow the order and types of its columns.
class DialectTest : public QObject {
    Q_OBJECT

private slots:
    // The expected text is compared character by character, so the spaces the translator puts
    // between tokens, as in `l . descricao`, are part of what a row fixes.
    void translatesStatements_data() {
        QTest::addColumn<QString>("oracle");
        QTest::addColumn<QString>("sqlite");
        QTest::addColumn<QStringList>("parameters");

        // A schema and its table become one lower-case name joined by two underscores, while the
        // dot after a table alias stays a dot. Parameter names are reported in upper case.
        QTest::newRow("schema names flattened, any case")
            << "select l.descricao from VELDA_PCP.Linha_Producao l where l.id_linha_producao = :id"
            << "select l . descricao from velda_pcp__linha_producao l where l . id_linha_producao = ?1"
            << QStringList{"ID"};
        // Numbers follow first appearance and ignore case: :a takes 1, :b takes 2, and :A reuses
        // 1, so the list has two names for three uses.
        QTest::newRow("repeated parameter, names without case")
            << "select 1 from dual where :a = :b or :A is null"
            << "select 1 from dual where ?1 = ?2 or ?1 is null" << QStringList{"A", "B"};
        QTest::newRow("numeric parameter name") << "select x from t where k = :1"
                                                << "select x from t where k = ?1" << QStringList{"1"};
        // A colon or a dotted name inside quotes must not be read as a parameter or a schema name.
        // Comments vanish from the output, and their :y and :z with them.
        QTest::newRow("names in literals, quoted identifiers and comments stay")
            << "select ':x' \"velda.t\", a -- :y velda.t\n /* :z */ from dual"
            << "select ':x' \"velda.t\" , a from dual" << QStringList{};
        // The name has three parts and no parentheses, yet it must come out as a call with an
        // empty argument list, or SQLite would look for a column.
        QTest::newRow("routine without parentheses is a call")
            << "select VELDA.PKG_VELDA.Get_Empresa EMPRESA from dual"
            << "select velda__pkg_velda__get_empresa () EMPRESA from dual" << QStringList{};
        // Both dotted forms meet here: the routine name is flattened, and p.seq among its
        // arguments stays a column of the alias p.
        QTest::newRow("two-part routine call with arguments")
            << "select velda_ven.peso_bruto_produto(p.seq, 0, :p_qtd_pc, 1, 0) t from dual"
            << "select velda_ven__peso_bruto_produto (p . seq , 0 , ?1 , 1 , 0) t from dual"
            << QStringList{"P_QTD_PC"};
        // The bare words become calls, also inside trim, but the quoted "USER" is an alias and
        // must keep its text.
        QTest::newRow("sysdate and user")
            << "SELECT SYSDATE \"Data\", user \"USER\", trim(USER) u FROM DUAL"
            << "SELECT sysdate () \"Data\" , ora_user () \"USER\" , trim (ora_user ()) u FROM DUAL"
            << QStringList{};
        QTest::newRow("a column named sysdate of an alias stays")
            << "select t.sysdate, t.user from t"
            << "select t . sysdate , t . user from t" << QStringList{};
        QTest::newRow("empty literal is null")
            << "select nvl(a, '') from t where b = ''"
            << "select nvl (a , NULL) from t where b = NULL" << QStringList{};
        // SQLite divides two integers to an integer, so 7 / 2 would give 3; multiplying by 1.0
        // first gives 3.5, as on Oracle.
        QTest::newRow("exact division") << "select a / b from t"
                                        << "select a * 1.0 / b from t" << QStringList{};
        QTest::newRow("delete without from")
            << "DELETE VELDA.CLAUSULA_IN WHERE CHAVE = :Chave"
            << "DELETE FROM velda__clausula_in WHERE CHAVE = ?1" << QStringList{"CHAVE"};
        // SQLite's own || yields null as soon as one side is null, hence the function. The nesting
        // keeps the left-to-right order: a with b, then the result with c.
        QTest::newRow("concatenation treats null as empty")
            << "select a || b || c x from t"
            << "select ora_concat (ora_concat (a , b) , c) x from t" << QStringList{};
        // SQLite binds || tighter than *, so left as it is the first column would multiply the
        // joined text by 2. Making the product an argument of the call fixes the grouping.
        QTest::newRow("concatenation binds looser than product, as on Oracle")
            << "select 'P: ' || p.peso * 2 x, a * b || c from t"
            << "select ora_concat ('P: ' , p . peso * 2) x , ora_concat (a * b , c) from t" << QStringList{};
        // On Oracle + and || have equal rank and read from the left: with a = 2 and b = 'x' the
        // result is 3x. SQLite would join 1 and b first.
        QTest::newRow("concatenation with additive terms keeps left to right")
            << "select a + 1 || b from t"
            << "select ora_concat ((a + 1) , b) from t" << QStringList{};
        QTest::newRow("concatenation inside case and calls")
            << "select case when x = 1 then a || b else upper(c || d) end from t"
            << "select case when x = 1 then ora_concat (a , b) else upper (ora_concat (c , d)) end from t"
            << QStringList{};
        // Oracle puts nulls last in ascending order and first in descending order; SQLite does the
        // opposite by default, so the place of nulls is written out for each key. A key without a
        // direction counts as ascending.
        QTest::newRow("order by nulls as on Oracle")
            << "select a from t order by a, b desc, c asc"
            << "select a from t order by a NULLS LAST , b desc NULLS FIRST , c asc NULLS LAST"
            << QStringList{};
        // The keys inside over (...) get their null order as well as those after the union; the
        // `partition by` list is no ordering and stays untouched.
        QTest::newRow("order by inside a window and a union")
            << "select row_number() over (partition by a order by b desc) r from t union select 1 from dual "
               "order by 1"
            << "select row_number () over (partition by a order by b desc NULLS FIRST) r from t union select "
               "1 from "
               "dual order by 1 NULLS LAST"
            << QStringList{};
        QTest::newRow("explicit nulls order is kept")
            << "select a from t order by a nulls first"
            << "select a from t order by a nulls first" << QStringList{};
        QTest::newRow("minus") << "select a from t minus select a from u"
                               << "select a from t EXCEPT select a from u" << QStringList{};
    }

    // Runs once for each row above. Without a target argument translate writes for SQLite.
    void translatesStatements() {
        QFETCH(QString, oracle);
        QFETCH(QString, sqlite);
        QFETCH(QStringList, parameters);
        const auto t = dialect::translate(oracle);
        // A failed QCOMPARE returns from the slot, so this size check also guards the steps[0]
        // accesses after it.
        QCOMPARE(t->steps.size(), 1);
        QCOMPARE(t->steps[0].sql, sqlite);
        QCOMPARE(t->steps[0].parameters, parameters);
    }

    // A begin ... end block becomes one step per inner statement, in the order written; a routine
    // call turns into a SELECT of the function that stands for it.
    void blocksRunTheirStatementsInOrder() {
        const auto t =
            dialect::translate(" begin \n   velda_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); "
                               "\n VELDA.SET_NLS_PARAMETERS;"
                               " delete velda.clausula_in where chave = 9; end; ");
        QVERIFY(t->isBlock);
        QCOMPARE(t->steps.size(), 3);
        QCOMPARE(t->steps[0].sql,
                 QStringLiteral("SELECT velda_ven__pkg_layout_exp__setar_data_utilizacao (?1)"));
        QCOMPARE(t->steps[0].parameters, QStringList{"ID_LAYOUT_EXP"});
        QCOMPARE(t->steps[1].sql, QStringLiteral("SELECT velda__set_nls_parameters ()"));
        QCOMPARE(t->steps[2].sql, QStringLiteral("delete FROM velda__clausula_in where chave = 9"));
        // The call was written as a SELECT, but inside a block its value is no result, so the step
        // must not announce rows.
        QVERIFY(!t->steps[0].returnsRows);
    }

    // Statements that are not plain SQL for SQLite are recognised by the kind of their step, and
    // the details needed to carry them out travel in fields of their own.
    void sequenceDrawsAndRoles() {
        auto t = dialect::translate("SELECT VELDA_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL");
        QCOMPARE(t->steps[0].kind, dialect::Step::Kind::SequenceDraw);
        QCOMPARE(t->steps[0].sequence, QStringLiteral("velda_pcp__sq_numero_caixa"));
        QCOMPARE(t->steps[0].alias, QStringLiteral("SEQUENCIAL"));
        // A quoted alias keeps its lower case and loses its quotes; the `as` before it makes no
        // difference.
        t = dialect::translate("select velda_pcp.sq_lote_entrada.nextval as \"id_lote_entrada\" from dual");
        QCOMPARE(t->steps[0].alias, QStringLiteral("id_lote_entrada"));
        // START WITH and INCREMENT BY become numbers of the step; NOCACHE is accepted and must not
        // stop the parse.
        t = dialect::translate("CREATE SEQUENCE velda_pcp.sq_x START WITH 100 INCREMENT BY 5 NOCACHE");
        QCOMPARE(t->steps[0].kind, dialect::Step::Kind::CreateSequence);
        QCOMPARE(t->steps[0].start, 100);
        QCOMPARE(t->steps[0].increment, 5);
        // The role statement is accepted and marked Ignored instead of being refused.
        t = dialect::translate("SET ROLE VELDA_USER IDENTIFIED BY segredo");
        QCOMPARE(t->steps[0].kind, dialect::Step::Kind::Ignored);
    }

    // SQLite has no date type of its own, so the translator notes for each column of the select
    // list whether its value is to be read as a date.
    void dateHints() {
        const auto t = dialect::translate(
            "select sysdate a, trunc(sysdate) b, trunc(pa.data_criacao) c, nvl(x, 0) d, to_char(sysdate, "
            "'DD') e, "
            "trunc(n, 'MM') f from velda_pcp.producao_automatica pa where pa.id = :id order by 1");
        using H = dialect::ColumnDateHint;
        // One hint per column, a to f. sysdate and its trunc are dates; the trunc of a column and
        // the nvl depend on what the column holds; to_char gives text; a trunc with the 'MM'
        // format can only be a date, even though n is unknown.
        QCOMPARE(t->steps[0].dateHints, (QVector<H>{H::Date, H::Date, H::DateIfSourceIsDate,
                                                    H::DateIfSourceIsDate, H::None, H::Date}));
        // The probe reads just the columns behind the two undecided hints, c and d, in that order.
        // It drops the where and the order by, so it needs no parameter bound.
        QCOMPARE(t->steps[0].dateProbeSql,
                 QStringLiteral("SELECT pa . data_criacao, x from velda_pcp__producao_automatica pa"));
    }

    // The second column is a piece of text the error must contain, so that the message names the
    // construct refused. The comparison minds case: ROWNUM must appear in capitals although the
    // statement writes it small.
    void refusesWhatItDoesNotRun_data() {
        QTest::addColumn<QString>("oracle");
        QTest::addColumn<QString>("named");
        QTest::newRow("outer join") << "select * from a, b where a.x = b.x(+)"
                                    << "(+)";
        QTest::newRow("rownum") << "select * from t where rownum = 1"
                                << "ROWNUM";
        QTest::newRow("connect by") << "select * from t connect by prior a = b"
                                    << "CONNECT BY";
        QTest::newRow("merge") << "merge into t using u on (t.a = u.a) when matched then update set b = 1"
                               << "MERGE";
        // A draw is accepted as a select of its own, as in sequenceDrawsAndRoles; within another
        // statement it is refused.
        QTest::newRow("nextval elsewhere") << "insert into t values (velda_pcp.sq_x.nextval)"
                                           << "NEXTVAL";
        QTest::newRow("declare") << "declare x number; begin null; end;"
                                 << "DECLARE";
        // Three parts, as in schema.package.routine, are the most a name may have; the expected
        // Portuguese words say so.
        QTest::newRow("four-part name") << "select velda.a.b.c from dual"
                                        << "três partes";
    }

    void refusesWhatItDoesNotRun() {
        QFETCH(QString, oracle);
        QFETCH(QString, named);
        // QFAIL is reached only when translate returns normally. The checks then ask for
        // Unsupported, the category that sets a known but unhandled construct apart from malformed
        // text, which is Syntax.
        try {
            dialect::translate(oracle);
            QFAIL("translated what it should refuse");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.category(), DatabaseError::Category::Unsupported);
            QVERIFY2(e.message().startsWith("não suportado no banco embarcado: "), qPrintable(e.message()));
            QVERIFY2(e.message().contains(named), qPrintable(e.message()));
        }
    }

    // What a PostgreSQL server gets: the same rules, written so that the server settles the types.
    void translatesForTheServer_data() {
        QTest::addColumn<QString>("oracle");
        QTest::addColumn<QString>("server");
        // The server's placeholders are $1, $2 and so on, and :ID shares $1 with :id, by the same
        // rule of first appearance as for SQLite.
        QTest::newRow("numbered parameters, flat names")
            << "select nome from velda_pcp.caixa where id = :id and nome = :n or :ID is null"
            << "select nome from velda_pcp__caixa where id = $1 and nome = $2 or $1 is null";
        // Numeric constants carry an explicit numeric type. decode compares with IS NOT DISTINCT
        // FROM because Oracle's decode takes two nulls as equal, where a plain = would fall
        // through to the default.
        QTest::newRow("nvl, nvl2 and decode need no guess of types")
            << "select nvl(:a, 0), nvl2(x, 1, 2), decode(:p, 'S', 1, 0) from dual"
            << "select coalesce (($1) , (0::numeric)) , CASE WHEN (x) IS NOT NULL THEN (1::numeric) ELSE "
               "(2::numeric) END , (CASE WHEN ($2) IS NOT DISTINCT FROM ('S') THEN (1::numeric) ELSE "
               "(0::numeric) END) from dual";
        // Read from the left as on Oracle: 1 + 2 is 3, joined with 3 it is the text 33, and
        // to_number makes 33 + 4 = 37. PostgreSQL's own precedence would group the terms
        // differently.
        QTest::newRow("|| writes each side as Oracle's text, and + after it reads a number")
            << "select 1 + 2 || 3 + 4 from dual"
            << "select (to_number (ora_concat (ora_text ((1 + 2)) , ora_text (3))) + 4) from dual";
        // Oracle writes this value as .5, without the leading zero that PostgreSQL would print, so
        // the conversion goes through a function.
        QTest::newRow("to_char of one value is Oracle's text of it") << "select to_char(0.5) from dual"
                                                                     << "select ora_text (0.5) from dual";
        QTest::newRow("a subquery in FROM gets a name")
            << "select * from (select 1 x from dual) where x = 1"
            << "select * from (select 1 x from dual) ora_subquery_3 "
               "where x = 1";
        // An Oracle date also holds the time of day, which PostgreSQL's own date drops, hence the
        // qualified oracle.date. A real becomes numeric, which keeps decimal digits exactly.
        QTest::newRow("the schema's types")
            << "create table velda.t (a integer, b real, c date, d blob, e text)"
            << "create table velda__t (a bigint , b numeric , c oracle.date , d "
               "bytea , e text)";
        QTest::newRow("SYSDATE follows the session's clock") << "select sysdate from dual"
                                                             << "select ora_sysdate () from dual";
        // PostgreSQL folds unquoted names to lower case and Oracle to upper case. "PESO" is thus
        // the same name as an unquoted peso and must be lowered, while the mixed-case "Nome"
        // matches no unquoted name and stays.
        QTest::newRow("an upper-case quoted name is the one written without quotes")
            << "select peso \"PESO\", nome \"Nome\" from velda.t"
            << "select peso \"peso\" , nome \"Nome\" from velda__t";
    }

    // Where a number bound to a parameter must reach the server as a number: next to arithmetic,
    // or as a column of its own in a select list; elsewhere the server reads it as its place wants.
    void parametersTypedByTheirValue_data() {
        // The flags stand in the order of the parameters' numbers.
        QTest::addColumn<QString>("oracle");
        QTest::addColumn<QVector<bool>>("typed");
        // :a and :d are whole columns and are typed by their value; :b is an operand of || and :c
        // an argument of nvl, so both are left alone.
        QTest::newRow("select list") << "select :a a, :b || 'x', nvl(:c, 0), :d from dual"
                                     << QVector<bool>{true, false, false, true};
        // A comparison by itself does not mark :a; the + next to :b does, even though that sum is
        // itself compared.
        QTest::newRow("arithmetic and comparison")
            << "select x from t where y = :a and z > :b + 1" << QVector<bool>{false, true};
        QTest::newRow("distinct, a subquery, insert from select")
            << "insert into t (a, b) select distinct :a, (select :b from dual) from dual"
            << QVector<bool>{true, true};
        QTest::newRow("a call in the list")
            << "select to_char(:a, 'FM990D00') t from dual" << QVector<bool>{false};
    }
    // The flags are checked on the server's translation, so the target has to be passed
    // explicitly.
    void parametersTypedByTheirValue() {
        QFETCH(QString, oracle);
        QFETCH(QVector<bool>, typed);
        const auto t = dialect::translate(oracle, dialect::Target::Postgres);
        QCOMPARE(t->steps.size(), 1);
        QCOMPARE(t->steps[0].typedByValue, typed);
    }
    void translatesForTheServer() {
        QFETCH(QString, oracle);
        QFETCH(QString, server);
        const auto t = dialect::translate(oracle, dialect::Target::Postgres);
        QCOMPARE(t->steps.size(), 1);
        // simplified() on both sides reduces runs of blanks to one, but a blank that is absent on
        // one side still fails the comparison.
        QCOMPARE(t->steps[0].sql.simplified(), server.simplified());
    }

    // A script's statements, as `station sql -f` and the schema scripts run them.
    void splitsScripts_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        // Three semicolons here end nothing: one in the literal and one in each comment. The lone
        // one at the end closes an empty statement, which yields no entry.
        QTest::newRow("semicolons in literals and comments")
            << "insert into t values ('a;b'); -- a comment; with a semicolon\n"
               "/* block ; comment */ select 1 from dual;  ;"
            << QStringList{"insert into t values ('a;b')", "select 1 from dual"};
        // The END of the CASE must not be taken for the end of the block. A block keeps its
        // closing semicolon, whereas a plain statement loses its own.
        QTest::newRow("a block with CASE ... END inside stays whole")
            << "begin x(1); update t set a = case when 1 = 1 then 2 end; y; end;\nselect 2 from dual"
            << QStringList{"begin x(1); update t set a = case when 1 = 1 then 2 end; y; end;",
                           "select 2 from dual"};
        // The literal 'end;' looks just like the close of a block. A splitter that ignored quotes
        // would cut the first block there and leave an open string.
        QTest::newRow("END inside a literal does not close the block")
            << "BEGIN insert into t values ('fim: END'); insert into t values ('end;'); END;\n"
               "BEGIN VELDA.SET_NLS_PARAMETERS; END;"
            << QStringList{"BEGIN insert into t values ('fim: END'); insert into t values ('end;'); END;",
                           "BEGIN VELDA.SET_NLS_PARAMETERS; END;"};
        QTest::newRow("a last statement without semicolon")
            << "select 1 from dual" << QStringList{"select 1 from dual"};
        QTest::newRow("only blanks and comments") << "  -- nada\n /* nada */ ;" << QStringList{};
    }
    void splitsScripts() {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        QCOMPARE(dialect::splitScript(script), statements);
        // Each statement is what the session translates as it stands.
        for (const QString& statement : statements)
            QVERIFY(dialect::translate(statement));
    }
    // The open quote swallows the semicolon and the rest of the text, so the script is refused
    // rather than handed on as one broken statement.
    void aScriptWithAnOpenLiteralIsRefused() {
        QVERIFY_THROWS_EXCEPTION(DatabaseError, dialect::splitScript("select 'sem fim from dual;"));
    }

    // These rows check only that a DatabaseError is thrown, not its category or text.
    void syntaxErrors_data() {
        QTest::addColumn<QString>("oracle");
        QTest::newRow("open literal") << "select 'abc from dual";
        QTest::newRow("unbalanced parenthesis") << "select (1 from dual";
        // translate takes a single statement; a text with several goes through splitScript first.
        QTest::newRow("two statements") << "delete t; delete u";
        // Comments alone are an error to translate, while splitScript answers the same kind of
        // text with an empty list.
        QTest::newRow("empty") << "  -- nothing\n";
        QTest::newRow("block without end") << "begin null;";
    }

    void syntaxErrors() {
        QFETCH(QString, oracle);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, dialect::translate(oracle));
    }

    // SQLite stops reading at a NUL: what follows it (a WHERE) would be dropped without a word.
    void refusesANulByteAnywhere_data() {
        QTest::addColumn<QString>("oracle");
        QTest::addColumn<int>("position");
        // Added as a QChar because a NUL written inside a C string would end the text there when
        // QString reads it.
        const QChar nul(u'\0');
        // Positions count from 1: the text before the NUL has 29 characters, so the NUL is number
        // 30.
        QTest::newRow("before the where of a delete")
            << QString("DELETE FROM velda.clausula_in") + nul + "WHERE chave = 9" << 30;
        QTest::newRow("first character") << QString(nul) + "select 1 from dual" << 1;
        QTest::newRow("last character") << QString("select 1 from dual") + nul << 19;
        QTest::newRow("inside a literal") << QString("select 'a") + nul + "b' from dual" << 10;
        // Comments are dropped from the output, yet a NUL within one is refused all the same, so
        // the search has to cover the raw text.
        QTest::newRow("inside a comment") << QString("select 1 /* ") + nul + " */ from dual" << 13;
        QTest::newRow("inside a block") << QString("begin delete t where k = 1;") + nul + " end;" << 28;
    }

    void refusesANulByteAnywhere() {
        QFETCH(QString, oracle);
        QFETCH(int, position);
        // The text up to the NUL translates, and is cached, on its own; that must not let it through.
        dialect::translate(QStringLiteral("DELETE FROM velda.clausula_in"));
        try {
            dialect::translate(oracle);
            QFAIL("translated a text holding a NUL");
        } catch (const DatabaseError& e) {
            // A NUL counts as malformed text, unlike the unsupported constructs, and the whole
            // message is compared so that the position is checked too.
            QCOMPARE(e.category(), DatabaseError::Category::Syntax);
            QCOMPARE(e.message(),
                     QStringLiteral("o comando contém um caractere nulo (posição %1)").arg(position));
        }
    }

    // The translator walks its tree recursively; past its bounds a statement is refused, never a
    // crash, whatever its size.
    void refusesNestingPastItsBounds_data() {
        QTest::addColumn<QString>("oracle");
        QTest::addColumn<QString>("named");
        // parens(3) gives `select (((1))) from dual`.
        auto parens = [](int n) {
            return "select " + QString(n, u'(') + "1" + QString(n, u')') + " from dual";
        };
        // concat(3, " || ") gives `select 'x0' || 'x1' || 'x2' from dual`; the remainder by 10
        // keeps the literals equally long however many there are.
        auto concat = [](int n, const QString& op) {
            QStringList operands;
            for (int i = 0; i < n; ++i)
                operands << QStringLiteral("'x%1'").arg(i % 10);
            return "select " + operands.join(op) + " from dual";
        };
        // Each limit is the last value allowed: 201 parentheses and 5001 operands fail here, while
        // 200 and 5000 pass in deepButReasonableStatementsTranslate.
        const QString parensLimit = QStringLiteral("mais de 200 parênteses aninhados");
        const QString chainLimit = QStringLiteral("mais de 5000 operandos");
        QTest::newRow("201 parentheses") << parens(201) << parensLimit;
        QTest::newRow("17 000 parentheses") << parens(17000) << parensLimit;
        QTest::newRow("1 000 000 parentheses") << parens(1000000) << parensLimit;
        // The limit must be reported even though the parentheses never close, so the depth has to
        // be checked while reading on, before the missing ends are noticed.
        QTest::newRow("200 000 parentheses never closed") << "select " + QString(200000, u'(') << parensLimit;
        // The parenthesis of a call counts towards the same depth as a plain one.
        QTest::newRow("nested calls")
            << "select " + QString("upper(").repeated(20000) + "'a'" + QString(20000, u')') + " from dual"
            << parensLimit;
        QTest::newRow("5001 operands of ||") << concat(5001, " || ") << chainLimit;
        QTest::newRow("30 000 operands of ||") << concat(30000, " || ") << chainLimit;
        QTest::newRow("300 000 operands of ||") << concat(300000, "||") << chainLimit;
        // || and + have equal rank, so a mixed run is one chain: 'a', 30,000 ones and the last 1
        // make 30,002 operands.
        QTest::newRow("30 000 operands of || and +")
            << "select 'a' || " + QString("1 + ").repeated(30000) + "1 from dual" << chainLimit;
        // mid(7) cuts off `select ` and chopped(10) cuts off ` from dual`, which leaves the bare
        // chain to wrap. 150 levels stay under the limit of 200, so the chain is what gets
        // refused.
        QTest::newRow("30 000 operands of ||, 150 parentheses deep")
            << "select " + QString(150, u'(') + concat(30000, "||").mid(7).chopped(10) + QString(150, u')') +
                   " from dual"
            << chainLimit;
    }

    void refusesNestingPastItsBounds() {
        QFETCH(QString, oracle);
        QFETCH(QString, named);
        try {
            dialect::translate(oracle);
            QFAIL("translated past the bound");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.category(), DatabaseError::Category::Unsupported);
            QVERIFY2(e.message().startsWith("não suportado no banco embarcado: "), qPrintable(e.message()));
            QVERIFY2(e.message().contains(named), qPrintable(e.message()));
        }
    }

    // Up to the bounds statements translate; a long `||` run becomes a shallow tree of calls, since
    // SQLite's own parser gives up after about a hundred levels.
    void deepButReasonableStatementsTranslate_data() {
        // maxDepth is the parentheses written plus the levels of a balanced tree of two-argument
        // calls. 5 operands need 3 levels, since 4 < 5 <= 8; 5000 need 13, since 4096 < 5000 <=
        // 8192; with 150 parentheses that makes 163.
        QTest::addColumn<int>("parentheses");
        QTest::addColumn<int>("operands");
        QTest::addColumn<int>("maxDepth");
        QTest::newRow("200 parentheses") << 200 << 1 << 200;
        QTest::newRow("2 operands") << 0 << 2 << 1;
        QTest::newRow("5 operands") << 0 << 5 << 3;
        QTest::newRow("100 operands") << 0 << 100 << 7;
        QTest::newRow("5000 operands") << 0 << 5000 << 13;
        QTest::newRow("5000 operands, 150 parentheses deep") << 150 << 5000 << 163;
    }

    void deepButReasonableStatementsTranslate() {
        QFETCH(int, parentheses);
        QFETCH(int, operands);
        QFETCH(int, maxDepth);
        QStringList terms;
        for (int i = 0; i < operands; ++i)
            terms << QStringLiteral("c%1").arg(i);
        // The operands are plain column names c0, c1 and so on, with no literal among them, so
        // every parenthesis in the result is structural and can be counted character by character.
        const QString oracle = "select " + QString(parentheses, u'(') + terms.join(" || ") +
                               QString(parentheses, u')') + " x from t";
        const auto t = dialect::translate(oracle);
        const QString sql = t->steps[0].sql;
        int depth = 0;
        int deepest = 0;
        for (const QChar c : sql) {
            if (c == u'(')
                deepest = std::max(deepest, ++depth);
            else if (c == u')')
                --depth;
        }
        QCOMPARE(depth, 0);
        QVERIFY2(deepest <= maxDepth, qPrintable(QString::number(deepest)));
        // Joining n operands two at a time takes n - 1 calls; a single operand takes none.
        QCOMPARE(sql.count(QStringLiteral("ora_concat")), operands - 1);
        // Every operand, once and in order.
        qsizetype at = 0;
        for (const QString& term : terms) {
            // The word boundaries keep c1 from matching inside c10. The search starts where the
            // previous operand was found, so an operand placed before it would be missed and fail
            // the check.
            at = sql.indexOf(QRegularExpression(QStringLiteral("\\b%1\\b").arg(term)), at);
            QVERIFY2(at >= 0, qPrintable(term));
        }
    }

    // Names come in upper case, once each, in order of first appearance. The ones in the literal,
    // the quoted name and the comment do not count; the line break ends the comment, so :Outro is
    // found again.
    void parameterDiscovery() {
        QCOMPARE(
            dialect::parameterNames("select :A, ':b', \":c\" from t where x = :a -- :d\n and y = :Outro"),
            (QStringList{"A", "Outro"}));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(DialectTest)
#include "dialect_test.moc"
