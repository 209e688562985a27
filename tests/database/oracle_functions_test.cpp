/*
 * Registers Oracle-style SQL functions on one in-memory SQLite connection and checks them through
 * SQL, the way a query would call them. Each data table supplies expressions with an expected
 * text, and evaluate() runs one expression and turns either its value or SQLite's error into a
 * string. Tables of results go through checkExpression(), which wants no error, while the error
 * table goes through errors(), which wants one. The connection is opened before the first test and
 * shared by every row, so rows must not depend on each other. Date format detection is the
 * exception: it is called directly in C++.
 */
#include "oracle_functions.h"
#include "oracle_values.h"

#include <sqlite3.h>

#include <QDate>
#include <QTest>

#include <charconv>
#include <ctime>

// Each case runs `SELECT <expression>` on an in-memory database with the functions registered and
// compares the value as text: integers bare (3), REALs always with a point or exponent (3.0), texts
// in single quotes (' 12.50'), NULL as NULL. So a case also checks that whole numbers come back as
// integers and dates as REALs.
class OracleFunctionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test pairs a slot with the one of the same name plus _data: the data slot fills the table
    // first, then the test slot runs once for each row.
    void numbers_data();
    void numbers() { checkExpression(); }
    void dates_data();
    void dates() { checkExpression(); }
    void text_data();
    void text() { checkExpression(); }
    void errors_data();
    void errors();

    void toDateTakesTodaysYearWhenTheFormatHasNone();
    void isDateFormat_data();
    void isDateFormat();

private:
    void checkExpression();
    QString evaluate(const QString& expression, QString* error);

    // Opened in initTestCase() and closed in cleanupTestCase(). The functions are registered on
    // this connection alone, so another connection would not know them.
    sqlite3* db_ = nullptr;
};

void OracleFunctionsTest::initTestCase() {
#ifdef Q_OS_UNIX
    // The plant's zone, whose clocks skipped midnight on the first day of summer time (until 2019):
    // formatting must not go through local time.
    qputenv("TZ", "America/Sao_Paulo");
    // Makes the C library take up the changed TZ now, before any expression is evaluated.
    tzset();
#endif
    QCOMPARE(sqlite3_open(":memory:", &db_), SQLITE_OK);
    QVERIFY(oracle::registerFunctions(db_));
}

void OracleFunctionsTest::cleanupTestCase() {
    sqlite3_close(db_);
}

// Returns the first column of the single row as text. On failure it sets *error and returns an
// empty string; on success *error stays untouched, so callers pass in an empty one. A value can't
// be mistaken for a failure: even an empty text would come back as two quotes.
QString OracleFunctionsTest::evaluate(const QString& expression, QString* error) {
    const QByteArray sql = "SELECT " + expression.toUtf8();
    sqlite3_stmt* statement = nullptr;
    // Catches what SQLite finds while compiling, such as an unknown function or a syntax error.
    // The statement stays null then, so the early return has nothing to finalize.
    if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db_));
        return {};
    }
    QString result;
    // Errors raised inside a function show up here, not at prepare, because the function runs when
    // the row is computed.
    if (sqlite3_step(statement) != SQLITE_ROW) {
        *error = QString::fromUtf8(sqlite3_errmsg(db_));
    } else {
        switch (sqlite3_column_type(statement, 0)) {
        case SQLITE_NULL:
            result = QStringLiteral("NULL");
            break;
        case SQLITE_INTEGER:
            result = QString::number(sqlite3_column_int64(statement, 0));
            break;
        case SQLITE_FLOAT: {
            char buffer[64];
            // Without a precision, to_chars writes the fewest digits that read back as the same
            // double, and it ignores the locale. The expected strings can therefore be exact, as
            // in 46096.270833333336.
            const auto end =
                std::to_chars(buffer, buffer + sizeof buffer, sqlite3_column_double(statement, 0));
            result = QString::fromLatin1(buffer, end.ptr - buffer);
            // to_chars writes 2.0 as "2", which would look like an integer, so the point is put
            // back. A number in exponent form is already recognisable.
            if (!result.contains(u'.') && !result.contains(u'e'))
                result += QStringLiteral(".0");
            break;
        }
        default:
            // The length comes from SQLite rather than from a terminator, and the bytes are copied
            // here because the pointer dies with the statement.
            result = u'\'' +
                     QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                       sqlite3_column_bytes(statement, 0)) +
                     u'\'';
        }
    }
    sqlite3_finalize(statement);
    return result;
}

// Looks at the error first, so that a failing expression reports SQLite's message and not just a
// mismatch with an empty string.
void OracleFunctionsTest::checkExpression() {
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    QString error;
    const QString actual = evaluate(expression, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(actual, expected);
}

void OracleFunctionsTest::numbers_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    // The expression also serves as the row's name, so a failure in the log shows which SQL caused
    // it.
    const auto row = [](const char* expression, const char* expected) {
        QTest::newRow(expression) << QString::fromUtf8(expression) << QString::fromUtf8(expected);
    };
    row("nvl(NULL, 5)", "5");
    row("nvl(2.5, 1)", "2.5");
    row("nvl(NULL, NULL)", "NULL");
    row("nvl2(NULL, 1, 2)", "2");
    // nvl2 asks whether the value is NULL, not whether it is true: 0 picks the second argument.
    row("nvl2(0, 1, 2)", "1");

    row("decode(2, 1, 'um', 2, 'dois', 'outro')", "'dois'");
    row("decode(3, 1, 'um', 'outro')", "'outro'");
    // After the value come search/result pairs, and one leftover argument is the default. With no
    // default and no match the result is NULL.
    row("decode(3, 1, 'um')", "NULL");
    // Unlike = in SQL, decode lets NULL match NULL.
    row("decode(NULL, 1, 'um', NULL, 'nulo')", "'nulo'");
    row("decode(2.0, 2, 'sim', 'não')", "'sim'");
    // The type of the search value picks the comparison. Against the number 2 the text '2' is
    // converted and matches; in the next row the search value is the text '1.0', so 1 is compared
    // as '1' and does not.
    row("decode('2', 2, 'sim', 'não')", "'sim'");
    row("decode(1, '1.0', 'sim', 'não')", "'não'");
    row("decode('A', 'a', 1, 'A', 2)", "2");
    // A match whose result is NULL must return that NULL and not fall through to the default 0.
    row("decode(0, 0, NULL, 0)", "NULL");
    row("decode(12.5, 0, NULL, 12.5)", "12.5");

    row("trunc(12.789, 2)", "12.78");
    // Cuts toward zero, so a negative number gets larger. Negative places clear digits left of the
    // point: 1299.5 at -2 gives 1200.
    row("trunc(-12.789, 1)", "-12.7");
    row("trunc(1299.5, -2)", "1200");
    row("trunc(2.675, 2)", "2.67");
    row("trunc(7)", "7");
    // With a single argument a REAL stays a REAL, since it may be a date. Text input, or an
    // explicit number of places, marks a plain number, and the whole result becomes an integer.
    row("trunc(-7.9)", "-7.0");
    row("trunc('12.7')", "12");
    row("trunc(12.7, 0)", "12");

    // The double nearest to 2.675 lies slightly below it, so rounding the binary value would give
    // 2.67. The decimal digits have to be rounded; 1.005 is the same trap.
    row("round(2.675, 2)", "2.68");
    row("round(1.005, 2)", "1.01");
    row("round(2.5)", "3");
    // Halves go away from zero on both sides.
    row("round(-2.5)", "-3");
    row("round(1250, -2)", "1300");
    row("round(-1250, -2)", "-1300");
    row("round(1234.5678, 2)", "1234.57");
    row("round(0.4)", "0");
    row("round(5, 2)", "5");
    row("round(99.995, 2)", "100");

    row("mod(11, 4)", "3");
    // The result takes the sign of the first operand, and a zero divisor returns that operand
    // instead of failing.
    row("mod(-11, 4)", "-3");
    row("mod(11, -4)", "3");
    row("mod(5, 0)", "5");
    // A plain floating-point remainder would be almost 0.1 here, because the double 0.1 is a
    // little more than a tenth and fits only 54 whole times.
    row("mod(5.5, 0.1)", "0");
    row("mod(10.5, 3)", "1.5");
    row("ceil(2.1)", "3");
    row("ceil(-2.1)", "-2");
    row("floor(-2.1)", "-3");
    row("floor(2.9)", "2");
    row("abs(-3.0)", "3");
    row("abs(-2.5)", "2.5");
    row("sign(-0.1)", "-1");
    row("sign(0)", "0");
    row("power(2, 10)", "1024");
    // In doubles 1.1 * 1.1 comes out as 1.2100000000000002; the expected value has that noise
    // removed.
    row("power(1.1, 2)", "1.21");
    row("power(4, 0.5)", "2");
    row("power(2, -1)", "0.5");

    row("greatest(1, 3.5, 2)", "3.5");
    row("least(3, 1, 2)", "1");
    row("least(5.0, 7)", "5.0");
    row("greatest(1, NULL, 3)", "NULL");
    // The first argument sets the comparison. Starting with a number, '10' is converted and
    // returned as the number 10; starting with a text, '2' beats '10' because characters are
    // compared.
    row("greatest(2, '10')", "10");
    row("greatest('2', 10)", "'2'");

    row("to_number(' 12.50 ')", "12.5");
    row("to_number('1e3')", "1000");
    row("to_number('-.5')", "-0.5");
    // The largest 64-bit integer has more digits than a double can hold, so a detour through a
    // double would change it.
    row("to_number('9223372036854775807')", "9223372036854775807");
    row("to_number(7)", "7");
    // An empty text counts as NULL, here and in the text functions.
    row("to_number('')", "NULL");

    row("to_char(0.5)", "'.5'");
    row("to_char(-0.25)", "'-.25'");
    row("to_char(100)", "'100'");
    row("to_char(3.0)", "'3'");
    // Written with 3.0 because SQLite divides two integers as integers, which would give 0.
    row("to_char(1 / 3.0)", "'.3333333333333333'");
    // A format without S reserves one place for the sign: a blank for positive numbers, so nine
    // digits give ten characters. FM removes the padding.
    row("to_char(123, '000000000')", "' 000000123'");
    row("to_char(2.5, '0.00')", "' 2.50'");
    // A number too big for its format fills the whole width with #: four format characters plus
    // the sign place make five.
    row("to_char(12.5, '0.00')", "'#####'");
    row("to_char(2.5, 'FM0.00')", "'2.50'");
    row("to_char(-3, '000')", "'-003'");
    row("to_char(-2.5, '0.00')", "'-2.50'");
    // The first character of the NLS value is the decimal sign and the second the group separator.
    // The doubled quotes are SQL escapes for single ones.
    row("to_char(1234.5, '9G990D00', 'NLS_NUMERIC_CHARACTERS='',.''')", "' 1.234,50'");
    // An unused group separator turns blank along with its digit, so the width stays at nine: four
    // blanks and 12,50.
    row("to_char(12.5, '9G990D00', 'NLS_NUMERIC_CHARACTERS='',.''')", "'    12,50'");
    row("to_char(1234567.891, 'FM9G999G990D00', 'NLS_NUMERIC_CHARACTERS='',.''')", "'1.234.567,89'");
    // In a format '.' is always a period; D is the NLS decimal character.
    row("to_char(2.5, '0.00', 'NLS_NUMERIC_CHARACTERS='',.''')", "' 2.50'");
    row("to_char(2.5, '0D00', 'NLS_NUMERIC_CHARACTERS='',.''')", "' 2,50'");
    row("to_char(1234.5, 'FM9,990.00', 'NLS_NUMERIC_CHARACTERS='',.''')", "'1,234.50'");
    row("to_char(-1234.5, '9,999.99')", "'-1,234.50'");
    // A 9 before the point leaves a zero whole part blank, while a 0 in that place prints it. In a
    // format without decimals, '999', zero still shows one digit.
    row("to_char(0.5, '9.99')", "'  .50'");
    row("to_char(0.5, 'FM9.99')", "'.5'");
    row("to_char(0.5, '0.99')", "' 0.50'");
    row("to_char(0, '999')", "'   0'");
    row("to_char(0, 'FM990.00')", "'0.00'");
    // FM drops the optional decimals but keeps the period.
    row("to_char(1, 'FM999.99')", "'1.'");
    row("to_char(-3, '999')", "'  -3'");
    // From the first 0 in the format onwards every place is filled, including the later 9s.
    row("to_char(5, '9099')", "'  005'");
    row("to_char(3, 'S999')", "'  +3'");
    row("to_char(3, '999S')", "'  3+'");
    row("to_char(-3, 'FM999S')", "'3-'");
    row("to_char(2.675, '0.00')", "' 2.68'");
    // The minus sign survives even though the digits round to zero.
    row("to_char(-0.001, '990.99')", "'  -0.00'");
    row("to_char(12345, '999')", "'####'");
    // The width check must follow rounding: 999.96 becomes 1000.0, which needs four whole digits
    // where the format has three.
    row("to_char(999.96, '999.9')", "'######'");
    row("to_char('1234', '999G999')", "'   1,234'");
    row("to_char(NULL, '999')", "NULL");
}

void OracleFunctionsTest::dates_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* expression, const char* expected) {
        QTest::newRow(expression) << QString::fromUtf8(expression) << QString::fromUtf8(expected);
    };
    // Day counts: 1899-12-30 is day 0; 15/03/2026 (a Sunday) is day 46096.
    row("to_date('01/01/1900', 'DD/MM/YYYY')", "2.0");
    // Without a format, DD/MM/YYYY HH24:MI:SS applies, and trailing time parts may be missing:
    // 18:00 without seconds gives .75 of a day.
    row("to_date('30/12/1899 12:00:00')", "0.5");
    row("to_date('15/03/2026')", "46096.0");
    row("to_date('15/03/2026 18:00')", "46096.75");
    row("to_date(20260315, 'YYYYMMDD')", "46096.0");
    // Separators allow short numbers, and the next row shows that they may differ from those in
    // the format.
    row("to_date('1/3/2026', 'DD/MM/YYYY')", "46082.0");
    row("to_date('15-03-2026', 'DD/MM/YYYY')", "46096.0");
    row("to_date('15/mar/2026', 'DD/MON/YYYY')", "46096.0");
    // Without separators the fields are split by their fixed widths. 06:30 is 6.5 / 24 = 0.2708333
    // of a day.
    row("to_date('15032026 0630', 'ddmmyyyy hh24mi')", "46096.270833333336");
    row("to_date('15/03/26', 'DD/MM/RR')", "46096.0");
    row("to_date('', 'DD/MM/YYYY')", "NULL");

    row("to_char(46096.5, 'DD/MM/YYYY HH24:MI:SS')", "'15/03/2026 12:00:00'");
    row("to_char(to_date('15/03/2026 14:05:09'), 'HH24:MI')", "'14:05'");
    // HH is the 12-hour clock, so 14 becomes 02.
    row("to_char(to_date('15/03/2026 14:05:09'), 'HH:MI:SS')", "'02:05:09'");
    row("to_char(46096, 'ddmmyyyy')", "'15032026'");
    row("to_char(46096, 'DY DD MON YY')", "'DOM 15 MAR 26'");
    // The letter case of the element sets the case of the name, DY giving DOM and Dy giving Dom.
    // Quoted text is copied as it is.
    row("to_char(46096, 'Dy, DD \"de\" Mon')", "'Dom, 15 de Mar'");
    row("to_char(46096, '\"Lote\" YYYY\"-\"MM')", "'Lote 2026-03'");
    row("to_char(46082, 'FMDD/MM')", "'1/3'");
    // Less than a microsecond before midnight. Rounding to the second has to carry into the date,
    // or the output would show 24:00:00 or the wrong day.
    row("to_char(46096.99999999999, 'DD/MM/YYYY HH24:MI:SS')", "'16/03/2026 00:00:00'");
    // One of the days on which midnight did not exist in the zone set above; going through local
    // time would shift the hour.
    row("to_char(to_date('04/11/2018'), 'DD/MM/YYYY HH24:MI')", "'04/11/2018 00:00'");
    // A text given with a date format is first read as a date, whereas with a numeric format it is
    // read as a number.
    row("to_char('15/03/2026 10:00', 'YYYY')", "'2026'");
    row("to_char(to_date('31/12/2026') + 1, 'DD/MM/YYYY')", "'01/01/2027'");
    row("to_char(NULL, 'DD/MM/YYYY')", "NULL");

    row("trunc(46096.75)", "46096.0");
    row("trunc(to_date('15/03/2026 14:05:09'), 'DD')", "46096.0");
    row("to_char(trunc(46096.75, 'MM'), 'DD/MM/YYYY HH24:MI')", "'01/03/2026 00:00'");
    row("to_char(trunc(46096.75, 'YYYY'), 'DD/MM/YYYY')", "'01/01/2026'");
    row("to_char(trunc(to_date('15/03/2026 14:05:09'), 'HH24'), 'HH24:MI:SS')", "'14:00:00'");
    row("to_char(trunc(to_date('15/03/2026 14:05:09'), 'mi'), 'HH24:MI:SS')", "'14:05:00'");
    // Exactly noon rounds up to the next day. For months the 15th rounds down and the 16th up.
    row("to_char(round(46096.5, 'DD'), 'DD/MM/YYYY')", "'16/03/2026'");
    row("to_char(round(to_date('15/03/2026'), 'MM'), 'DD/MM/YYYY')", "'01/03/2026'");
    row("to_char(round(to_date('16/03/2026'), 'MM'), 'DD/MM/YYYY')", "'01/04/2026'");

    // The 31st does not exist in February, so the day is limited to the 28th; the time of day is
    // kept.
    row("to_char(add_months(to_date('31/01/2026 10:30'), 1), 'DD/MM/YYYY HH24:MI')", "'28/02/2026 10:30'");
    row("to_char(add_months(to_date('29/02/2024'), 12), 'DD/MM/YYYY')", "'28/02/2025'");
    // The last day of a month maps to the last day of the target month, so 28 February becomes 31
    // March and not the 28th.
    row("to_char(add_months(to_date('28/02/2026'), 1), 'DD/MM/YYYY')", "'31/03/2026'");
    row("to_char(add_months(to_date('15/01/2026'), 1), 'DD/MM/YYYY')", "'15/02/2026'");
    row("to_char(add_months(to_date('15/01/2026'), -13), 'DD/MM/YYYY')", "'15/12/2024'");
    row("add_months(to_date('01/01/1900'), 0)", "2.0");
    row("to_char(last_day(to_date('10/02/2024 08:00')), 'DD/MM/YYYY HH24:MI')", "'29/02/2024 08:00'");
    row("months_between(to_date('15/03/2026'), to_date('15/01/2026'))", "2");
    // Two month ends count as a whole month apart, although the days 31 and 28 differ.
    row("months_between(to_date('31/03/2026'), to_date('28/02/2026'))", "1");
    row("months_between(to_date('01/01/2026'), to_date('01/02/2026'))", "-1");
    // Leftover days are divided by 31 whatever the month: two months and one day give 2 + 1/31. In
    // the next row 1.5 days give 1.5/31.
    row("months_between(to_date('16/03/2026'), to_date('15/01/2026'))", "2.032258064516129");
    row("months_between(to_date('02/01/2026 12:00'), to_date('01/01/2026'))", "0.04838709677419355");
    row("months_between(NULL, to_date('01/01/2026'))", "NULL");

    // Functions that hand back one of their arguments keep a date a REAL.
    row("nvl(NULL, to_date('01/01/1900'))", "2.0");
    row("greatest(to_date('01/01/1900'), 1)", "2.0");
}

void OracleFunctionsTest::text_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* expression, const char* expected) {
        QTest::newRow(expression) << QString::fromUtf8(expression) << QString::fromUtf8(expected);
    };
    row("nvl('', 'x')", "'x'");
    row("nvl('a', 'x')", "'a'");
    row("to_char('texto')", "'texto'");

    row("rpad('ab', 5)", "'ab   '");
    row("rpad('ab', 5, '*')", "'ab***'");
    row("lpad('7', 3, '0')", "'007'");
    row("lpad(123, 9, '0')", "'000000123'");
    // The pad text repeats and is cut to fit: five places take 'ababa'.
    row("lpad('x', 6, 'ab')", "'ababax'");
    // Text that is too long loses its end in lpad as well as in rpad.
    row("lpad('abcdef', 3)", "'abc'");
    row("rpad('abcdef', 3)", "'abc'");
    // Lengths count characters, not UTF-8 bytes: 'ção' is three characters but five bytes.
    row("lpad('ção', 5, '.')", "'..ção'");
    row("rpad(12.5, 6, '0')", "'12.500'");
    row("lpad('', 3)", "NULL");
    row("lpad('ab', 0)", "NULL");
    row("rpad('ab', NULL)", "NULL");
    row("rpad('ab', 4, '')", "NULL");

    row("substr('abcdef', 2, 3)", "'bcd'");
    // Position 0 means 1, negative positions count from the end, and fractions are cut off (2.9 is
    // 2).
    row("substr('abcdef', 0, 2)", "'ab'");
    row("substr('abcdef', -2)", "'ef'");
    row("substr('abcdef', -3, 2)", "'de'");
    row("substr('abcdef', 2.9, 2.9)", "'bc'");
    row("substr('abc', 5)", "NULL");
    row("substr('abc', -5)", "NULL");
    row("substr('abc', 1, 0)", "NULL");
    row("substr('ação', 2, 2)", "'çã'");
    row("substr(12345, 2, 3)", "'234'");

    row("instr('abcabc', 'bc')", "2");
    row("instr('abcabc', 'bc', 3)", "5");
    row("instr('abcabc', 'bc', 1, 2)", "5");
    row("instr('abcabc', 'bc', -1)", "5");
    // A negative start searches backwards from that place. -3 is position 4, so the match at 5
    // begins too far right and the one at 2 is found. Results are counted from the left in either
    // direction.
    row("instr('abcabc', 'bc', -3)", "2");
    row("instr('abcabc', 'bc', -1, 2)", "2");
    // Matches may overlap: the second 'aa' starts inside the first.
    row("instr('aaa', 'aa', 1, 2)", "2");
    row("instr('abc', 'bc', 0)", "0");
    row("instr('abc', 'x')", "0");
    row("instr('ação', 'ão')", "3");
    row("instr('abc', '')", "NULL");

    row("length('ação')", "4");
    row("length(12.5)", "4");
    row("length(' ')", "1");
    row("length('')", "NULL");
    row("upper('ação')", "'AÇÃO'");
    row("lower('ÁGUA')", "'água'");
    row("upper('')", "NULL");

    row("trim('  a b  ')", "'a b'");
    row("trim('   ')", "NULL");
    row("ltrim('  a ')", "'a '");
    row("rtrim(' a  ')", "' a'");
    // The second argument is a set of characters, not a prefix: a and b are removed one by one
    // until c stops it.
    row("ltrim('abcba', 'ab')", "'cba'");
    row("rtrim('123000', '0')", "'123'");
    row("rtrim('abc', NULL)", "NULL");

    row("replace('a-b-c', '-', '/')", "'a/b/c'");
    row("replace('a-b-c', '-')", "'abc'");
    // A NULL search text leaves the input alone, but a result with nothing left in it is NULL.
    row("replace('abc', NULL, 'x')", "'abc'");
    row("replace('aaa', 'a', '')", "NULL");
    row("replace(NULL, 'a', 'b')", "NULL");

    row("greatest('b', 'ab', 'a')", "'b'");
    row("least('b', 'ab', 'a')", "'a'");
}

void OracleFunctionsTest::errors_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("message");
    // The message is a fragment that the error must contain, so a row may leave out the function
    // name or the end of the text.
    const auto row = [](const char* expression, const char* message) {
        QTest::newRow(expression) << QString::fromUtf8(expression) << QString::fromUtf8(message);
    };
    row("to_number('abc')", "to_number: ORA-01722: número inválido");
    row("to_number('1,5')", "ORA-01722: número inválido");
    row("to_number('1 2')", "ORA-01722: número inválido");
    row("mod('x', 2)", "mod: ORA-01722: número inválido");
    // The numeric search value forces 'x' to be converted, and that fails instead of falling to
    // the default.
    row("decode('x', 1, 'um', 'outro')", "decode: ORA-01722: número inválido");
    row("to_char('abc', '999')", "to_char: ORA-01722: número inválido");
    row("to_date('31/02/2026', 'DD/MM/YYYY')",
        "to_date: texto '31/02/2026' não é uma data no formato 'DD/MM/YYYY'");
    row("to_date('15/13/2026')",
        "to_date: texto '15/13/2026' não é uma data no formato 'DD/MM/YYYY HH24:MI:SS'");
    row("to_date('25:00', 'HH24:MI')", "to_date: texto '25:00' não é uma data no formato 'HH24:MI'");
    // The date itself is complete; the text left over after it is what makes the call fail.
    row("to_date('15/03/2026 x', 'DD/MM/YYYY')", "to_date: texto '15/03/2026 x' não é uma data");
    row("to_date('15/03/2026', 'DD/XX/YYYY')", "to_date: formato de data 'DD/XX/YYYY' não reconhecido");
    row("add_months('abc', 1)", "add_months: texto 'abc' não é uma data");
    row("to_char(1, '9X9')", "to_char: formato numérico '9X9' inválido");
    row("to_char(1, '9.9.9')", "to_char: formato numérico '9.9.9' inválido");
    row("to_char(1, '99', 'NLS_DECIMAL=,')", "to_char: parâmetro NLS 'NLS_DECIMAL=,' inválido");
    // DD, MM and YYYY make this a date format, so the 9 is reported as an unknown date element.
    row("to_char(46096, 'DD/MM/YYYY 9')", "to_char: formato de data 'DD/MM/YYYY 9' não reconhecido");
    row("trunc(46096, 'XX')", "trunc: formato de data 'XX' inválido");
    row("instr('abc', 'b', 1, 0)", "instr: ORA-01428");
    row("power(-8, 0.5)", "power: ORA-01428");
    row("decode(1, 2)", "decode: são precisos ao menos 3 argumentos");
    row("lpad('a', 100000)", "lpad: comprimento 100000 acima do máximo");
}

void OracleFunctionsTest::errors() {
    QFETCH(QString, expression);
    QFETCH(QString, message);
    QString error;
    const QString actual = evaluate(expression, &error);
    // When an expected error does not come, the value that came instead is printed.
    QVERIFY2(!error.isEmpty(), qPrintable(QStringLiteral("no error, the result was ") + actual));
    QVERIFY2(error.contains(message), qPrintable(error));
}

// The expected text depends on the day of the run, so it is built here instead of standing as a
// constant in the date table.
void OracleFunctionsTest::toDateTakesTodaysYearWhenTheFormatHasNone() {
    QString error;
    const QString actual =
        evaluate(QStringLiteral("to_char(to_date('15/06', 'DD/MM'), 'DD/MM/YYYY')"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(actual, QStringLiteral("'15/06/%1'").arg(QDate::currentDate().year()));
}

void OracleFunctionsTest::isDateFormat_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("isDate");
    QTest::newRow("date") << QStringLiteral("DD/MM/YYYY") << true;
    QTest::newRow("time") << QStringLiteral("HH24:MI") << true;
    QTest::newRow("lower case") << QStringLiteral("ddmmyyyy") << true;
    QTest::newRow("number with D and G") << QStringLiteral("9G990D00") << false;
    QTest::newRow("number with FM and S") << QStringLiteral("FMS0.00") << false;
    // Quoted text is skipped before looking for date elements, which leaves only 999. A single D,
    // as in 9G990D00, is the decimal sign and not a day.
    QTest::newRow("elements only quoted") << QStringLiteral("\"DD\"999") << false;
}

void OracleFunctionsTest::isDateFormat() {
    QFETCH(QString, format);
    QFETCH(bool, isDate);
    QCOMPARE(oracle::isDateFormat(format), isDate);
}

QTEST_GUILESS_MAIN(OracleFunctionsTest)
#include "oracle_functions_test.moc"
