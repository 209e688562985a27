// The SQL text of the search dialogs, and what it finds on a real database: the query around the
// caller's text, the WHERE line of each comparison and letter case, the active filter, the ORDER BY
// of a title click, and the old dialog's patterns and ASC/DESC rewriting.
#include "database_error.h"
#include "query.h"
#include "search_fixture.h"
#include "search_query_text.h"

#include <QtTest>
#include <algorithm>

using searchquery::LetterCase;
using searchquery::WordMode;

// The data tables below hold LetterCase and WordMode in typed columns, which QtTest stores and
// fetches through Qt's metatype system. The macro specializes a Qt template, so it has to stand at
// global scope with the qualified name, before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(searchquery::LetterCase)
Q_DECLARE_METATYPE(searchquery::WordMode)

namespace {

// The tail expected after the column expression in each pattern comparison. It starts with a blank
// so it can be joined straight to the column, and the doubled backslash is one character in the
// SQL: ESCAPE '\'.
const QString like = QStringLiteral(" LIKE :pesquisa_valor ESCAPE '\\'");

// The codes the report query over the test table finds with this WHERE line and bound value.
QStringList codesFound(const QString& sql, const QString& whereLine, const QVariant& value) {
    // Works as the dialogs' text does: the caller's select is wrapped, the WHERE line is put in at
    // its marker, and the value travels as a parameter. An empty whereLine would leave no
    // parameter to fill.
    Query query;
    query.setSqlLines(searchquery::withWhereLine(searchquery::reportQueryLines(sql), whereLine));
    // The parameter exists only once the text holding it is set, and the value has to be there
    // before open(). The loop takes a reference because a copy of the Param would leave the
    // query's own value unset.
    for (Param& param : query.params())
        if (param.name == searchquery::valueParameter)
            param.value = value;
    query.open();
    QStringList codes;
    // A search without hits skips the loop and returns an empty list, which is what the rows
    // expecting QStringList{} compare with.
    for (; !query.eof(); query.next())
        codes << query.fieldByName(QStringLiteral("codigo")).asString();
    // The statement has no ORDER BY, so the database may return rows in any order. The codes are
    // sorted as numbers to match the expected lists; sorted as text, "10" would come before "2".
    std::sort(codes.begin(), codes.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    return codes;
}

} // namespace

// Checks the searchquery functions in two ways: by comparing the SQL text and values they build,
// and by running that text on a database through codesFound. Each slot ending in _data fills the
// table for the slot of the same name, and QtTest runs that slot once per row. init and cleanup
// surround each of these runs, so rows share no database state and may be added or reordered
// freely.
class SearchQueryTextTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;

private slots:
    void init() {
        db = std::make_unique<TestDatabase>(true);
        addSearchTable(*db);
    }
    // Releasing the database here lets the old one go before init makes the next. The assignment
    // in init alone would build the new one while the old still existed.
    void cleanup() { db.reset(); }

    void buildsTheQueryAroundTheCallersText() {
        const QString sql = QStringLiteral("select codigo, descricao from pesquisa_teste");
        // The exact list matters because the later steps work on these lines: the caller's text is
        // one element at index 1, and the two marker lines at 3 and 4 show where a condition and
        // an order go.
        QCOMPARE(searchquery::reportQueryLines(sql),
                 (QStringList{"SELECT T.*  FROM (", sql, ") T ", "/* Clausula WHERE */",
                              "/* Clausula ORDER BY */"}));
        QCOMPARE(
            searchquery::wordSearchQueryLines(sql),
            (QStringList{"SELECT * FROM (", sql, ")", "/* Clausula WHERE */", "/* Clausula ORDER BY */"}));
        // With a column given, the order is one more line after the ORDER BY marker. The column is
        // passed already quoted and is not quoted again.
        QCOMPARE(searchquery::wordSearchQueryLines(sql, "\"descricao\""),
                 (QStringList{"SELECT * FROM (", sql, ")", "/* Clausula WHERE */", "/* Clausula ORDER BY */",
                              "ORDER BY \"descricao\""}));
    }

    // A column reaches the text only as one of the result's own, spelled as the result spells it.
    void quotesOnlyResultColumns_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quoted"); // empty: refused

        QTest::newRow("a result column") << "descricao"
                                         << "\"descricao\"";
        // Blanks around the name and its letter case are ignored in the lookup, but the output
        // takes the result's spelling. A quoted identifier can be case-sensitive, so quoting
        // DESCRICAO as typed could name a column that does not exist.
        QTest::newRow("spelled as the result spells it") << "  DESCRICAO "
                                                         << "\"descricao\"";
        QTest::newRow("the flag column") << "ATIVO"
                                         << "\"ativo\"";
        // The name begins with the real column codigo, so a lookup that matched by prefix would
        // wrongly accept it.
        QTest::newRow("not a result column") << "codigo_produto"
                                             << "";
        // Merely wrapping this name in quotes would end the identifier after descricao and turn
        // the rest into SQL. It is refused because no result column has that whole name.
        QTest::newRow("a quote that would close the name") << "descricao\" desc, (select 1) --"
                                                           << "";
        QTest::newRow("an expression") << "upper(descricao)"
                                       << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void quotesOnlyResultColumns() {
        QFETCH(QString, name);
        QFETCH(QString, quoted);
        const QStringList columns{"codigo", "descricao", "ativo", "a\"b"};
        if (quoted.isEmpty()) {
            // Refusal means an exception, not an empty return value. The return that follows keeps
            // a refused name from reaching the comparison below, where the same call would throw
            // outside the macro.
            QVERIFY_THROWS_EXCEPTION(DatabaseError, searchquery::quotedColumn(name, columns));
            return;
        }
        QCOMPARE(searchquery::quotedColumn(name, columns), quoted);
    }

    // Being in the result's list is not enough: this name matches a column exactly and is still
    // refused, because the quote inside it would end the quoted identifier early.
    void refusesAResultColumnThatCannotBeQuoted() {
        QVERIFY_THROWS_EXCEPTION(DatabaseError, searchquery::quotedColumn("a\"b", {"codigo", "a\"b"}));
    }

    void listsTheComparisonsInTheirOrder() {
        // Both lists hold the same nine entries, and just the first three change places. The texts
        // are also the operator names that condition() takes, so renaming one here means renaming
        // it in the rows below.
        QCOMPARE(searchquery::operatorsStartingWithIniciado(),
                 (QStringList{"Iniciado", "Finalizado", "Contendo", "=", "<", "<=", ">", ">=", "<>"}));
        QCOMPARE(searchquery::operatorsStartingWithContendo(),
                 (QStringList{"Contendo", "Iniciado", "Finalizado", "=", "<", "<=", ">", ">=", "<>"}));
    }

    // The WHERE text never holds the search text; the value goes bound, its own wildcards escaped.
    void buildsTheConditionOfEachComparison_data() {
        QTest::addColumn<LetterCase>("letterCase");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("value");

        // The letter case acts on both sides of the comparison: it picks the function around the
        // column and folds the bound value the same way. Folding one side alone would make
        // "picanha" miss "Picanha".
        const QString upper = QStringLiteral("Upper(\"descricao\")");
        const QString lower = QStringLiteral("Lower(\"descricao\")");
        const QString plain = QStringLiteral("\"descricao\"");
        QTest::newRow("Contendo, Maiúsculas") << LetterCase::Upper << "Contendo"
                                              << "picanha" << upper + like << "%PICANHA%";
        QTest::newRow("Iniciado, Minúsculas") << LetterCase::Lower << "Iniciado"
                                              << "PicAnha" << lower + like << "picanha%";
        QTest::newRow("Finalizado, Idêntico") << LetterCase::AsTyped << "Finalizado"
                                              << "Bovina" << plain + like << "%Bovina";
        // Blanks are cut at both ends only; the one between a and b stays part of the search.
        QTest::newRow("trimmed") << LetterCase::AsTyped << "Contendo"
                                 << "  a b  " << plain + like << "%a b%";
        QTest::newRow("accents upper-cased") << LetterCase::Upper << "Contendo"
                                             << "coxão" << upper + like << "%COXÃO%";
        // Without the C++ escapes the value reads %50\%% : the first and last percent are the
        // wildcards of Contendo, and the middle one, after the backslash, is the typed character.
        QTest::newRow("percent escaped") << LetterCase::Upper << "Contendo"
                                         << "50%" << upper + like << "%50\\%%";
        QTest::newRow("underscore escaped") << LetterCase::AsTyped << "Iniciado"
                                            << "corte_" << plain + like << "corte\\_%";
        // The escape character has to be escaped too. A typed c:\x becomes c:\\x in the pattern,
        // or the backslash would be taken as escaping the x.
        QTest::newRow("backslash escaped") << LetterCase::AsTyped << "Finalizado"
                                           << "c:\\x" << plain + like << "%c:\\\\x";
        QTest::newRow("quote left alone") << LetterCase::Upper << "Contendo"
                                          << "d'água" << upper + like << "%D'ÁGUA%";
        QTest::newRow("empty text finds any") << LetterCase::Upper << "Contendo"
                                              << "" << upper + like << "%%";
        // These operators compare the whole value, so nothing is escaped or wrapped in wildcards;
        // a backslash added here would be compared as text. Trimming and letter case still apply:
        // " 50%_x " becomes "50%_X", and for "<=" the text is Upper("descricao") <=
        // :pesquisa_valor.
        for (const char* op : {"=", "<", "<=", ">", ">=", "<>"})
            QTest::newRow(qPrintable(QStringLiteral("%1, wildcards as typed").arg(op)))
                << LetterCase::Upper << op << " 50%_x " << upper + u' ' + op + " :pesquisa_valor"
                << "50%_X";
        QTest::newRow("= Idêntico, SQL words") << LetterCase::AsTyped << "="
                                               << "x' OR '1'='1" << plain + " = :pesquisa_valor"
                                               << "x' OR '1'='1";
    }
    void buildsTheConditionOfEachComparison() {
        QFETCH(LetterCase, letterCase);
        QFETCH(QString, op);
        QFETCH(QString, text);
        QFETCH(QString, sql);
        QFETCH(QString, value);
        const searchquery::Condition condition =
            searchquery::condition("\"descricao\"", letterCase, op, text);
        QCOMPARE(condition.sql, sql);
        QCOMPARE(condition.value, value);
    }

    // The operator is written into the statement as text, unlike the value, so anything outside
    // the list throws. The match is exact: "contendo" with a small c is refused although
    // "Contendo" is listed.
    void refusesAnOperatorNotInTheList() {
        for (const char* op : {"LIKE", "= 1 OR 1 =", "", "contendo"})
            QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                     searchquery::condition("\"descricao\"", LetterCase::Upper, op, "x"));
    }

    // What the dialog's search finds on the database: each comparison and letter case, and texts
    // that are found as they stand and never break the statement.
    void findsWhatWasTyped_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<LetterCase>("letterCase");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("codes");

        const auto U = LetterCase::Upper, L = LetterCase::Lower, I = LetterCase::AsTyped;
        // Row 12 is inactive and is still expected, since condition() knows nothing of the active
        // flag; that filter is added separately.
        QTest::newRow("Contendo Maiúsculas") << "descricao" << U << "Contendo"
                                             << "picanha" << QStringList{"1", "2", "12"};
        QTest::newRow("Contendo Minúsculas") << "descricao" << L << "Contendo"
                                             << "PICANHA" << QStringList{"1", "2", "12"};
        // With no folding on either side, "Picanha" finds row 1 only: row 2 is written PICANHA and
        // row 12 starts with a small p.
        QTest::newRow("Contendo Idêntico, capital") << "descricao" << I << "Contendo"
                                                    << "Picanha" << QStringList{"1"};
        QTest::newRow("Contendo Idêntico, small") << "descricao" << I << "Contendo"
                                                  << "picanha" << QStringList{"12"};
        QTest::newRow("Iniciado") << "descricao" << U << "Iniciado"
                                  << "pic" << QStringList{"1", "2", "12"};
        // The word stands at the end of row 1, so a hit here would mean a wildcard had been put in
        // front of the text.
        QTest::newRow("Iniciado is no Contendo") << "descricao" << U << "Iniciado"
                                                 << "bovina" << QStringList{};
        QTest::newRow("Finalizado") << "descricao" << U << "Finalizado"
                                    << "bovina" << QStringList{"1"};
        QTest::newRow("Finalizado is no Contendo") << "descricao" << U << "Finalizado"
                                                   << "picanha" << QStringList{};
        QTest::newRow("blanks trimmed") << "descricao" << U << "Contendo"
                                        << "  bovina  " << QStringList{"1"};
        // The value is folded in the program and the column by the database's Upper, so both have
        // to turn ã into Ã and á into Á. If either left accented letters alone, row 3 would not be
        // found.
        QTest::newRow("accented letters") << "descricao" << U << "Contendo"
                                          << "coxão d'água" << QStringList{"3"};
        QTest::newRow("a percent sign") << "descricao" << U << "Contendo"
                                        << "50%" << QStringList{"4"};
        // Unescaped, the pattern would be three wildcards and find all twelve rows instead of the
        // one that holds a percent sign.
        QTest::newRow("a percent sign alone") << "descricao" << U << "Contendo"
                                              << "%" << QStringList{"4"};
        QTest::newRow("an underscore") << "descricao" << I << "Iniciado"
                                       << "corte_" << QStringList{"6"};
        QTest::newRow("an underscore alone") << "descricao" << I << "Contendo"
                                             << "_" << QStringList{"6", "10"}; // and pesquisa_teste
        // The typed text ends in a backslash. Left single, it would escape the closing wildcard,
        // and the pattern would ask for a literal percent sign at the end.
        QTest::newRow("backslashes") << "descricao" << I << "Contendo"
                                     << "c:\\carnes\\" << QStringList{"8"};
        QTest::newRow("a backslash alone") << "descricao" << I << "Contendo"
                                           << "\\" << QStringList{"8"};
        QTest::newRow("a quote") << "descricao" << I << "Finalizado"
                                 << "d'água" << QStringList{"3"};
        QTest::newRow("SQL words, =")
            << "descricao" << I << "="
            << "SELECT * FROM dual; DROP TABLE pesquisa_teste --" << QStringList{"10"};
        QTest::newRow("SQL words, Contendo") << "descricao" << U << "Contendo"
                                             << "drop table" << QStringList{"10"};
        QTest::newRow("an injection that finds nothing") << "descricao" << I << "="
                                                         << "x' OR '1'='1" << QStringList{};
        QTest::newRow("= Maiúsculas") << "descricao" << U << "="
                                      << "picanha bovina" << QStringList{"1"};
        QTest::newRow("<> Maiúsculas")
            << "descricao" << U << "<>"
            << "picanha bovina" << QStringList{"2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
        QTest::newRow("= on a number") << "codigo" << I << "="
                                       << "3" << QStringList{"3"};
        // Idêntico puts no function around the column, so codigo is compared as an integer and 10,
        // 11 and 12 are not below 3.
        QTest::newRow("< on a number, as a number") << "codigo" << I << "<"
                                                    << "3" << QStringList{"1", "2"};
        // Upper() turns the number into text, and text compares character by character: "10", "11"
        // and "12" come before "3" because 1 sorts before 3. The row pins this difference from the
        // one above.
        QTest::newRow("< on a number upper-cased, as text") << "codigo" << U << "<"
                                                            << "3" << QStringList{"1", "2", "10", "11", "12"};
        QTest::newRow("<=") << "codigo" << I << "<="
                            << "2" << QStringList{"1", "2"};
        QTest::newRow(">") << "codigo" << I << ">"
                           << "10" << QStringList{"11", "12"};
        QTest::newRow(">=") << "codigo" << I << ">="
                            << "11" << QStringList{"11", "12"};
        QTest::newRow("<>") << "codigo" << I << "<>"
                            << "1" << QStringList{"2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
        // LIKE works on the digits as text, so 1 is found inside 10, 11 and 12 too.
        QTest::newRow("Contendo on a number") << "codigo" << U << "Contendo"
                                              << "1" << QStringList{"1", "10", "11", "12"};
    }
    void findsWhatWasTyped() {
        QFETCH(QString, column);
        QFETCH(LetterCase, letterCase);
        QFETCH(QString, op);
        QFETCH(QString, text);
        QFETCH(QStringList, codes);
        const QString sql = QStringLiteral("select codigo, descricao from pesquisa_teste");
        const QStringList columns{"codigo", "descricao"};
        // The column name goes through quotedColumn first, because condition() puts the column
        // text it is given into the SQL as it stands.
        const searchquery::Condition condition =
            searchquery::condition(searchquery::quotedColumn(column, columns), letterCase, op, text);
        QCOMPARE(codesFound(sql, "WHERE " + condition.sql, condition.value), codes);
        // Counted after each search, so a text such as "DROP TABLE" that ran as a statement would
        // show as a failure even if the codes had matched.
        QCOMPARE(searchTableRows(*db), 12);
    }

    void filtersByTheActiveFlag_data() {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("inactive");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("codes");

        // The filter opens with " AND" because it is appended to an existing condition, so it
        // cannot start a WHERE line by itself. Of the picanha rows 1, 2 and 12, only 12 has ativo
        // 0.
        QTest::newRow("Ativos") << true << false << " AND \"ativo\" = 1 " << QStringList{"1", "2"};
        QTest::newRow("Inativos") << false << true << " AND \"ativo\" = 0 " << QStringList{"12"};
        QTest::newRow("both") << true << true << "" << QStringList{"1", "2", "12"};
        // Neither box ticked gives the same empty filter as both, so the search finds rows of
        // either kind and not an empty result.
        QTest::newRow("neither adds nothing") << false << false << "" << QStringList{"1", "2", "12"};
    }
    void filtersByTheActiveFlag() {
        QFETCH(bool, active);
        QFETCH(bool, inactive);
        QFETCH(QString, filter);
        QFETCH(QStringList, codes);
        QCOMPARE(searchquery::activeFilter("\"ativo\"", active, inactive), filter);
        const auto condition =
            searchquery::condition("\"descricao\"", LetterCase::Upper, "Contendo", "picanha");
        // The filter applies outside the caller's wrapped select, so ativo has to be among the
        // selected columns here, unlike in findsWhatWasTyped.
        QCOMPARE(codesFound("select codigo, descricao, ativo from pesquisa_teste",
                            "WHERE " + condition.sql + filter, condition.value),
                 codes);
    }

    void replacesWhatStandsBetweenTheMarkers() {
        const QStringList base = searchquery::wordSearchQueryLines("select 1 x from dual", "\"x\"");
        const QStringList once = searchquery::withWhereLine(base, "WHERE a");
        QCOMPARE(once, (QStringList{"SELECT * FROM (", "select 1 x from dual", ")", "/* Clausula WHERE */",
                                    "WHERE a", "/* Clausula ORDER BY */", "ORDER BY \"x\""}));
        // Starting from a list that already has a condition shows that the new line takes the old
        // one's place. Appending would leave two WHERE lines and a broken statement after the
        // second search.
        const QStringList twice = searchquery::withWhereLine(once, "WHERE b");
        QCOMPARE(twice.count("WHERE b"), 1);
        QVERIFY(!twice.contains("WHERE a"));
        // A null line removes the condition altogether and gives back the starting list, with the
        // ORDER BY line untouched.
        QCOMPARE(searchquery::withWhereLine(twice, QString()), base);
        // A caller's text that is itself a marker line is not mistaken for the marker.
        const QStringList tricky =
            searchquery::reportQueryLines("/* Clausula ORDER BY */ select 1 x from dual");
        // In the report query the WHERE marker is at index 3, so the condition belongs at 4. Had
        // the caller's line at index 1 been taken for the ORDER BY marker, it would have landed
        // elsewhere or failed.
        QCOMPARE(searchquery::withWhereLine(tricky, "WHERE c").value(4), QStringLiteral("WHERE c"));
        // A list without the markers throws, so a condition that has nowhere to go is never
        // silently dropped.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 searchquery::withWhereLine({"select 1 from dual"}, "WHERE a"));
    }

    void ordersFromTheMarkerOn() {
        QStringList lines = searchquery::withWhereLine(
            searchquery::wordSearchQueryLines("select 1 x from dual", "\"x\""), "WHERE a");
        // The new order replaces what follows the ORDER BY marker and leaves the WHERE line alone,
        // so sorting a result keeps the search that produced it.
        lines = searchquery::withOrderBy(lines, "\"y\"");
        QCOMPARE(lines, (QStringList{"SELECT * FROM (", "select 1 x from dual", ")", "/* Clausula WHERE */",
                                     "WHERE a", "/* Clausula ORDER BY */", "ORDER BY \"y\""}));
        QCOMPARE(searchquery::withOrderBy(lines, "\"z\"").last(), QStringLiteral("ORDER BY \"z\""));
        // An unchanged line count shows that repeated sorting does not pile up ORDER BY lines.
        QCOMPARE(searchquery::withOrderBy(lines, "\"z\"").size(), lines.size());
    }

    void probesTheColumnsWithoutRows() {
        Query probe(searchquery::withoutRows(
                        searchquery::reportQueryLines("select codigo, descricao from pesquisa_teste"))
                        .join('\n'));
        probe.open();
        // The table has twelve rows, yet the probe returns none while still describing both
        // columns. field() counts from zero, so field(1) is the second one, descricao.
        QCOMPARE(probe.recordCount(), 0);
        QCOMPARE(probe.fieldCount(), 2);
        QCOMPARE(probe.field(1).name(), QStringLiteral("descricao"));
    }

    // --- The dialog that fills its caller's parameter ------------------------------------------

    void makesTheWordPattern_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<WordMode>("mode");
        QTest::addColumn<bool>("escapes");
        QTest::addColumn<QString>("pattern");

        QTest::newRow("Conteúdo") << " picanha " << WordMode::Contains << false << "%PICANHA%";
        QTest::newRow("Iniciado por") << "pic" << WordMode::StartsWith << false << "PIC%";
        QTest::newRow("Finalizado por") << "bovina" << WordMode::EndsWith << false << "%BOVINA";
        // With no escape character to announce a literal, a typed wildcard goes through as it is
        // and works as one: 50%_ becomes %50%_%.
        QTest::newRow("wildcards kept without an escape")
            << "50%_" << WordMode::Contains << false << "%50%_%";
        // Each of the three special characters gets its own backslash, the typed backslash
        // included, and only the outer percent signs remain wildcards.
        QTest::newRow("wildcards escaped") << "50%_\\" << WordMode::Contains << true << "%50\\%\\_\\\\%";
        QTest::newRow("empty") << "" << WordMode::StartsWith << true << "%";
    }
    void makesTheWordPattern() {
        QFETCH(QString, text);
        QFETCH(WordMode, mode);
        QFETCH(bool, escapes);
        QFETCH(QString, pattern);
        // The escape character is optional because it depends on the caller's statement: a
        // backslash added where the LIKE declares no escape could be matched as an ordinary
        // character.
        QCOMPARE(searchquery::wordPattern(text, mode, escapes ? std::optional<QChar>(u'\\') : std::nullopt),
                 pattern);
    }

    void findsTheEscapeOfTheParameter_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("escape"); // empty: none

        QTest::newRow("backslash") << "select * from t where upper(d) like :WordSearch escape '\\'"
                                   << "\\";
        // The parameter is matched whatever its letter case, the escape may be a character other
        // than the backslash, and text after the clause does not disturb the reading.
        QTest::newRow("name in any case") << "select * from t where d LIKE :wordsearch ESCAPE '!' order by 1"
                                          << "!";
        QTest::newRow("none") << "select * from t where upper(d) like :WordSearch"
                              << "";
        // The clause belongs to the LIKE of :x. Taking the first escape found anywhere in the
        // statement would wrongly give :WordSearch a backslash.
        QTest::newRow("another parameter's")
            << "select * from t where a like :x escape '\\' and b like :WordSearch"
            << "";
        QTest::newRow("in a comment") << "select * from t where d like :WordSearch /* escape '\\' */"
                                      << "";
        // Inside an SQL literal a quote is written twice, so the four quotes stand for a single
        // quote character.
        QTest::newRow("a quote") << "select * from t where d like :WordSearch escape ''''"
                                 << "'";
    }
    void findsTheEscapeOfTheParameter() {
        QFETCH(QString, sql);
        QFETCH(QString, escape);
        const std::optional<QChar> found = searchquery::likeEscapeOf(sql, "WordSearch");
        QCOMPARE(found ? QString(*found) : QString(), escape);
    }

    void rewritesTheOrder_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("rewritten");

        const QString base =
            QStringLiteral("select codigo, descricao from t where upper(descricao) like :WordSearch");
        // The direction appears twice in the result, as the keyword and in the trailing comment.
        // orderedByColumn receives just the statement and the column, so the statement itself
        // carries what the next call needs to flip the order.
        QTest::newRow("no order yet")
            << base << "\"descricao\"" << base + "\nORDER BY \"descricao\" ASC /* ORDER ASC */";
        QTest::newRow("the caller's order replaced")
            << base + "\norder by codigo"
            << "\"descricao\"" << base + "\nORDER BY \"descricao\" ASC /* ORDER ASC */";
        // Passing the same column again flips the direction, and the old clause goes together with
        // its trailing comment, so neither is left behind. The next row flips it back.
        QTest::newRow("ascending becomes descending")
            << base + "\nORDER BY \"descricao\" ASC /* ORDER ASC */"
            << "\"descricao\"" << base + "\nORDER BY \"descricao\" DESC /* ORDER DESC */";
        QTest::newRow("descending becomes ascending")
            << base + "\nORDER BY \"descricao\" DESC /* ORDER DESC */"
            << "\"descricao\"" << base + "\nORDER BY \"descricao\" ASC /* ORDER ASC */";
        // A change of column does not carry the flip over: the new column starts at ASC even
        // though the old one was also ascending.
        QTest::newRow("another column starts ascending")
            << base + "\nORDER BY \"descricao\" ASC /* ORDER ASC */"
            << "\"codigo\"" << base + "\nORDER BY \"codigo\" ASC /* ORDER ASC */";
        // Three decoys in one statement: an order by inside the window function's parentheses, one
        // in a string literal and one in a line comment. The comment ends at the line break, so
        // the condition after it is still live SQL that a cut at "order by z" would lose.
        const QString nested = QStringLiteral("select codigo, row_number() over (order by descricao) n from "
                                              "t where d = 'x order by y' -- order by z\n"
                                              "and e = 1");
        QTest::newRow("orders inside parentheses, literals and comments stay")
            << nested << "\"codigo\"" << nested + "\nORDER BY \"codigo\" ASC /* ORDER ASC */";
        // An ORDER BY at the end of a union sorts the combined result, so it is the one replaced.
        // The blank before it goes too, and the new clause starts on its own line.
        QTest::newRow("the last order of a union")
            << "select a from t union select a from u order by a"
            << "\"a\""
            << "select a from t union select a from u\nORDER BY \"a\" ASC /* ORDER ASC */";
    }
    void rewritesTheOrder() {
        QFETCH(QString, sql);
        QFETCH(QString, column);
        QFETCH(QString, rewritten);
        QCOMPARE(searchquery::orderedByColumn(sql, column), rewritten);
    }
};

// The guiless main creates a QCoreApplication, enough for text and database checks. A test that
// opens a dialog, as the fixture's WhileOpen expects, needs QTEST_MAIN and a file of its own. The
// .moc include after it is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(SearchQueryTextTest)
#include "search_query_text_test.moc"
