/*
 * Puts Oracle's scalar functions on a SQLite connection so that SQL written for Oracle gets
 * Oracle's results. registerFunctions walks a table of name, argument count and handler; SQLite
 * then calls the handler, which wraps its raw arguments in a Call. Call reads them with Oracle's
 * conversions, where the empty text counts as NULL, and sets the result or an error carrying the
 * function's name. Its readers return false once an error is set, and the handler must then return
 * at once. Handlers keep nothing between calls; the shared rules sit in Call and in helpers such
 * as truncOrRound, pad and trimSides.
 */
#include "oracle_functions.h"

#include "day_count.h"
#include "oracle_values.h"
#include "oracle_values_detail.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QDate>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// The Oracle functions registered on a SQLite connection: each reads its arguments with Oracle's
// conversions and computes with the shared decimal and date pieces.

namespace oracle {
namespace {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// One call of a registered function: its arguments read with Oracle's conversions, its result.

class Call {
public:
    // The user data of each function is its own registered name, set in registerFunctions, so a
    // handler registered with any other user data would break the error messages. A Call only
    // borrows SQLite's pointers and must not outlive the handler invocation.
    Call(sqlite3_context* context, int argc, sqlite3_value** argv)
        : context_(context), argc_(argc), argv_(argv),
          name_(static_cast<const char*>(sqlite3_user_data(context))) {}

    int count() const { return argc_; }
    int type(int i) const { return sqlite3_value_type(argv_[i]); }
    bool isNumeric(int i) const { return type(i) == SQLITE_INTEGER || type(i) == SQLITE_FLOAT; }

    // NULL, or the empty text that Oracle takes for NULL.
    bool isNull(int i) const {
        // An empty BLOB counts as NULL too. Handlers test this before they dereference what
        // text(), number() or date() gave them, so the three must agree with it on what is empty.
        const int t = type(i);
        return t == SQLITE_NULL ||
               ((t == SQLITE_TEXT || t == SQLITE_BLOB) && sqlite3_value_bytes(argv_[i]) == 0);
    }

    // The argument as text (a number as Oracle writes it); nothing for NULL or ''.
    std::optional<QString> text(int i) const {
        // Numbers are turned into text here and not by sqlite3_value_text, which may convert the
        // value in place and make a later type() unreliable. Text and BLOB share the default
        // branch.
        switch (type(i)) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_INTEGER:
            return QString::number(sqlite3_value_int64(argv_[i]));
        case SQLITE_FLOAT:
            return Decimal::fromDouble(sqlite3_value_double(argv_[i])).text();
        default: {
            const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(argv_[i]));
            // Asked after sqlite3_value_text, because that call may change the encoding and the
            // byte count must belong to the converted text.
            const int bytes = sqlite3_value_bytes(argv_[i]);
            if (bytes == 0)
                return std::nullopt;
            return QString::fromUtf8(data, bytes);
        }
        }
    }

    // The argument as a number. Returns false, with ORA-01722 reported, for text that is no number.
    bool number(int i, std::optional<Number>& out) {
        // Two outcomes have to be told apart: true with an empty out means NULL or '', false means
        // the error is already set and the caller must return without setting a result.
        out.reset();
        switch (type(i)) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            out = Number::ofInt(sqlite3_value_int64(argv_[i]));
            return true;
        case SQLITE_FLOAT:
            out = Number::ofDouble(sqlite3_value_double(argv_[i]));
            return true;
        default: {
            const std::optional<QString> t = text(i);
            if (!t)
                return true;
            // A BLOB gets here as well and is read as its text.
            out = parseNumber(*t);
            if (!out)
                fail(QStringLiteral("ORA-01722: número inválido: '%1'").arg(*t));
            return out.has_value();
        }
        }
    }

    // A whole number, truncated toward zero as Oracle does for positions and counts.
    bool integer(int i, std::optional<qint64>& out) {
        // Same contract as number(): false is a reported error, true with an empty out is NULL.
        out.reset();
        std::optional<Number> n;
        if (!number(i, n))
            return false;
        if (n) {
            // Casting a double outside the 64-bit range is undefined in C++, so such values
            // saturate and NaN becomes 0 before the cast. 2.9 gives 2, -2.9 gives -2, and 1e30
            // gives the largest qint64, which the callers then limit to their own range.
            if (n->isInt)
                out = n->i;
            else if (std::isnan(n->d))
                out = 0;
            else
                out = n->d >= kInt64Limit    ? std::numeric_limits<qint64>::max()
                      : n->d <= -kInt64Limit ? std::numeric_limits<qint64>::min()
                                             : qint64(n->d);
        }
        return true;
    }

    // A date: a day count, or text in the session's date format as Oracle converts it.
    bool date(int i, std::optional<double>& out) {
        // A number is taken as the day count as it stands, with no range check here; only text
        // goes through the parser. The return value follows the contract of number().
        out.reset();
        if (isNumeric(i)) {
            out = sqlite3_value_double(argv_[i]);
            return true;
        }
        const std::optional<QString> t = text(i);
        if (!t)
            return true;
        out = parseDateText(*t, kDefaultDateFormat);
        if (!out)
            fail(QStringLiteral("texto '%1' não é uma data no formato '%2'").arg(*t, kDefaultDateFormat));
        return out.has_value();
    }

    // Makes the calling statement fail with "name: message". SQLite copies the message, so the
    // local buffer may go. The handler itself is not stopped, so each caller returns right after
    // this.
    void fail(const QString& message) {
        const QByteArray utf8 = QByteArray(name_) + ": " + message.toUtf8();
        sqlite3_result_error(context_, utf8.constData(), int(utf8.size()));
    }

    void returnNull() { sqlite3_result_null(context_); }

    // Hands the argument back with its own storage type, which keeps a REAL date a REAL; only an
    // empty text or BLOB changes, to NULL.
    void returnArgument(int i) {
        if (isNull(i))
            sqlite3_result_null(context_);
        else
            sqlite3_result_value(context_, argv_[i]);
    }

    void returnInteger(qint64 value) { sqlite3_result_int64(context_, value); }

    // A whole number that fits in 64 bits comes back as an integer, anything else as a REAL.
    void returnNumber(double value) {
        // Infinity and NaN become an error instead of a value. The upper bound is exclusive
        // because the largest 64-bit integer has no exact double, and the cast would overflow at
        // the limit. 3.0 comes back as the integer 3, 2.5 as a REAL.
        if (!std::isfinite(value))
            fail(QStringLiteral("resultado fora do intervalo numérico"));
        else if (value == std::trunc(value) && value >= -kInt64Limit && value < kInt64Limit)
            sqlite3_result_int64(context_, qint64(value));
        else
            sqlite3_result_double(context_, value);
    }

    // An integer bypasses double, which would lose digits above 2^53.
    void returnNumber(const Number& n) {
        if (n.isInt)
            returnInteger(n.i);
        else
            returnNumber(n.d);
    }

    void returnDecimal(const Decimal& d) {
        if (const auto whole = d.toInt64())
            returnInteger(*whole);
        else
            sqlite3_result_double(context_, d.toDouble());
    }

    // Dates are REAL even at midnight.
    void returnDate(double days) { sqlite3_result_double(context_, days); }

    // The empty text is NULL, as on Oracle.
    void returnText(const QString& text) {
        if (text.isEmpty()) {
            sqlite3_result_null(context_);
            return;
        }
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because this buffer dies when
        // the method returns.
        const QByteArray utf8 = text.toUtf8();
        sqlite3_result_text(context_, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }

private:
    sqlite3_context* context_;
    int argc_;
    sqlite3_value** argv_;
    const char* name_; // the registered name, for error messages
};

using SqlFunction = void (*)(sqlite3_context*, int, sqlite3_value**);

// ---------------------------------------------------------------------------------------------
// nvl, nvl2, decode, greatest, least

void sqlNvl(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // isNull also accepts '', so nvl('', 'x') is 'x'. The chosen argument keeps its type; nothing
    // is converted to the type of the first.
    Call call(context, argc, argv);
    call.returnArgument(call.isNull(0) ? 1 : 0);
}

// The value tested is never the one returned: the second argument comes back when the first is not
// NULL, the third when it is.
void sqlNvl2(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    call.returnArgument(call.isNull(0) ? 2 : 1);
}

// Values compare as numbers when the deciding argument is a number, otherwise as text (binary, as
// Oracle's default sort).
void sqlDecode(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    // The shortest form is expression, search, result. The function is registered for any argument
    // count, so this check is what protects the indexing below.
    if (argc < 3) {
        call.fail(QStringLiteral("são precisos ao menos 3 argumentos"));
        return;
    }
    // Oracle converts the expression and every search to the type of the first search.
    const bool numeric = call.isNull(1) ? call.isNumeric(0) : call.isNumeric(1);
    // NULL matches NULL here, unlike with SQL's = operator, so it is settled apart from the
    // comparisons.
    const bool exprNull = call.isNull(0);
    std::optional<Number> exprNumber;
    std::optional<QByteArray> exprText;
    // Six arguments make (6 - 1) / 2 = 2 pairs, at positions 1-2 and 3-4, and leave position 5 as
    // the default. Five arguments make the same two pairs and no default.
    const int pairs = (argc - 1) / 2;
    for (int p = 0; p < pairs; ++p) {
        const int search = 1 + 2 * p;
        // Past this test neither side is NULL, which is what allows the dereferences in the
        // comparisons below.
        if (exprNull || call.isNull(search)) {
            if (exprNull && call.isNull(search)) {
                call.returnArgument(search + 1);
                return;
            }
            continue;
        }
        bool equal = false;
        // The expression is converted at the first comparison that needs it and then kept for the
        // later ones. Searches after a match are never converted, so a text that is no number
        // raises ORA-01722 only if the loop reaches it.
        if (numeric) {
            std::optional<Number> candidate;
            if ((!exprNumber && !call.number(0, exprNumber)) || !call.number(search, candidate))
                return;
            equal = compare(*exprNumber, *candidate) == 0;
        } else {
            if (!exprText)
                exprText = call.text(0)->toUtf8();
            equal = *exprText == call.text(search)->toUtf8();
        }
        if (equal) {
            call.returnArgument(search + 1);
            return;
        }
    }
    // An odd number of arguments after the expression means that the last one is the default.
    if ((argc - 1) % 2 == 1)
        call.returnArgument(argc - 1);
    else
        call.returnNull();
}

// The first argument decides how all compare: as numbers or as text. The winner comes back as it
// was given (a date stays a REAL), or converted to the first argument's kind.
void greatestOrLeast(sqlite3_context* context, int argc, sqlite3_value** argv, bool greatest) {
    Call call(context, argc, argv);
    if (argc < 1) {
        call.fail(QStringLiteral("é preciso ao menos 1 argumento"));
        return;
    }
    // One NULL anywhere makes the whole result NULL, and it is looked for before any conversion,
    // so greatest('x', NULL) does not fail. The code below relies on every argument having a
    // value.
    for (int i = 0; i < argc; ++i) {
        if (call.isNull(i)) {
            call.returnNull();
            return;
        }
    }
    // The comparisons below are strict, so among equal values the earliest argument wins.
    int best = 0;
    if (call.isNumeric(0)) {
        std::optional<Number> bestValue;
        // The returned flag can be ignored: the first argument is known to be numeric here, and
        // only text can fail to convert.
        call.number(0, bestValue);
        for (int i = 1; i < argc; ++i) {
            std::optional<Number> value;
            if (!call.number(i, value))
                return;
            const int order = compare(*value, *bestValue);
            if (greatest ? order > 0 : order < 0) {
                best = i;
                bestValue = value;
            }
        }
        // A winner given as text is returned as the number it was compared as: greatest(1, '5') is
        // the number 5, not the text '5'.
        if (call.isNumeric(best))
            call.returnArgument(best);
        else
            call.returnNumber(*bestValue);
        return;
    }
    // With a text first, numbers are compared by their digits: least('9', 10) is '10', because '1'
    // sorts before '9'. The result of this branch is text whatever the type of the winner.
    QByteArray bestText = call.text(0)->toUtf8();
    for (int i = 1; i < argc; ++i) {
        const QByteArray value = call.text(i)->toUtf8();
        if (greatest ? value > bestText : value < bestText) {
            best = i;
            bestText = value;
        }
    }
    call.returnText(QString::fromUtf8(bestText));
}

void sqlGreatest(sqlite3_context* context, int argc, sqlite3_value** argv) {
    greatestOrLeast(context, argc, argv, true);
}

void sqlLeast(sqlite3_context* context, int argc, sqlite3_value** argv) {
    greatestOrLeast(context, argc, argv, false);
}

// ---------------------------------------------------------------------------------------------
// trunc, round, mod, ceil, floor, abs, sign, power

void truncOrRound(sqlite3_context* context, int argc, sqlite3_value** argv, bool truncate) {
    // Serves both numbers and dates. A second argument that is text but no number selects a date
    // unit, any other gives the decimal places. With a single argument only trunc treats a REAL as
    // a date: trunc(45000.75) stays the REAL 45000.0, while round(45000.75) takes the decimal path
    // and comes back as the integer 45001.
    Call call(context, argc, argv);
    if (call.isNull(0) || (argc == 2 && call.isNull(1))) {
        call.returnNull();
        return;
    }
    qint64 places = 0;
    if (argc == 2) {
        // Text that reads as a number, such as '2', still means decimal places; only the rest is
        // looked up as a date unit.
        if (call.type(1) == SQLITE_TEXT && !parseNumber(*call.text(1))) {
            const QString format = *call.text(1);
            const std::optional<DateUnit> unit = dateUnit(format);
            if (!unit) {
                call.fail(QStringLiteral("formato de data '%1' inválido").arg(format));
                return;
            }
            std::optional<double> date;
            if (call.date(0, date))
                call.returnDate(truncate ? truncateDate(*date, *unit) : roundDate(*date, *unit));
            return;
        }
        std::optional<qint64> given;
        if (!call.integer(1, given))
            return;
        // The limit makes the later cast to int lossless. NULL was ruled out at the top, so the
        // value is there.
        places = std::clamp<qint64>(*given, -1000, 1000);
    } else if (truncate && call.type(0) == SQLITE_FLOAT) {
        // A REAL may be a date, and trunc(date) is midnight of that day, still a date.
        call.returnDate(std::trunc(sqlite3_value_double(argv[0])) + 0.0);
        return;
    }
    std::optional<Number> n;
    if (!call.number(0, n))
        return;
    // Rounding to zero or more places cannot change an integer. Negative places still have work to
    // do: round(1260, -2) is 1300 and trunc(1260, -2) is 1200.
    if (n->isInt && places >= 0) {
        call.returnInteger(n->i);
        return;
    }
    Decimal d = n->decimal();
    d.roundTo(int(places), truncate);
    call.returnDecimal(d);
}

void sqlTrunc(sqlite3_context* context, int argc, sqlite3_value** argv) {
    truncOrRound(context, argc, argv, true);
}

void sqlRound(sqlite3_context* context, int argc, sqlite3_value** argv) {
    truncOrRound(context, argc, argv, false);
}

// Reads every argument as a number; false when one is NULL (the result is then NULL) or not a number.
bool numbers(Call& call, std::vector<Number>& out) {
    // When this returns false the result or the error is already set, and the caller only has to
    // return. Arguments are read from left to right and the first obstacle decides: mod(NULL, 'x')
    // is NULL, while mod('x', NULL) is ORA-01722.
    out.clear();
    for (int i = 0; i < call.count(); ++i) {
        std::optional<Number> n;
        if (!call.number(i, n))
            return false;
        if (!n) {
            call.returnNull();
            return false;
        }
        out.push_back(*n);
    }
    return true;
}

// mod(a, b) = a - b * trunc(a / b): the sign follows a, and mod(a, 0) is a. Worked on the decimal
// digits, so mod(5.5, 0.1) is 0 rather than the binary remainder.
void sqlMod(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    std::vector<Number> n;
    if (!numbers(call, n))
        return;
    const Number& a = n[0];
    const Number& b = n[1];
    // Besides giving Oracle's answer, this keeps a zero divisor away from both % operations and
    // from fmod.
    if (b.sign() == 0) {
        call.returnNumber(a);
        return;
    }
    if (a.isInt && b.isInt) {
        // The smallest qint64 % -1 overflows in C++, and any integer leaves remainder 0 when
        // divided by -1, so that divisor is answered without dividing.
        call.returnInteger(b.i == -1 ? 0 : a.i % b.i);
        return;
    }
    const Decimal da = a.decimal();
    const Decimal db = b.decimal();
    // Both numbers are brought to the longer fraction length and divided as integers: mod(-7.25,
    // 2) has scale 2, so -725 % 200 = -125, which is -1.25. C++'s % takes the sign of the
    // dividend, as the rule requires. If either has no scaled 64-bit form, fmod on doubles takes
    // over.
    const int scale = std::max(da.fractionLength(), db.fractionLength());
    const std::optional<qint64> sa = da.scaled(scale);
    const std::optional<qint64> sb = db.scaled(scale);
    if (sa && sb)
        call.returnDecimal(Decimal::fromScaled(*sa % *sb, scale));
    else
        call.returnNumber(std::fmod(a.toDouble(), b.toDouble()));
}

// Runs op only with an argument that is a number, so the lambdas need not handle NULL or failed
// conversions.
template <typename Op> void unaryNumber(sqlite3_context* context, int argc, sqlite3_value** argv, Op op) {
    Call call(context, argc, argv);
    std::vector<Number> n;
    if (numbers(call, n))
        op(call, n[0]);
}

// An integer is its own ceiling and skips double. Otherwise the value rounds upward, so ceil(-2.5)
// is -2.
void sqlCeil(sqlite3_context* context, int argc, sqlite3_value** argv) {
    unaryNumber(context, argc, argv, [](Call& call, const Number& n) {
        if (n.isInt)
            call.returnInteger(n.i);
        else
            call.returnNumber(std::ceil(n.d));
    });
}

// Rounds downward for negative values too: floor(-2.5) is -3, where trunc with 0 places gives -2.
void sqlFloor(sqlite3_context* context, int argc, sqlite3_value** argv) {
    unaryNumber(context, argc, argv, [](Call& call, const Number& n) {
        if (n.isInt)
            call.returnInteger(n.i);
        else
            call.returnNumber(std::floor(n.d));
    });
}

void sqlAbs(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // The smallest qint64 has no positive counterpart and negating it would overflow, so that one
    // value goes through double.
    unaryNumber(context, argc, argv, [](Call& call, const Number& n) {
        if (n.isInt && n.i != std::numeric_limits<qint64>::min())
            call.returnInteger(n.i < 0 ? -n.i : n.i);
        else
            call.returnNumber(std::fabs(n.toDouble()));
    });
}

void sqlSign(sqlite3_context* context, int argc, sqlite3_value** argv) {
    unaryNumber(context, argc, argv, [](Call& call, const Number& n) { call.returnInteger(n.sign()); });
}

// A whole exponent raises the decimal digits exactly (power(1.1, 2) is 1.21), as long as they fit.
std::optional<Decimal> exactPower(const Decimal& base, qint64 exponent) {
    // Gives nothing whenever the exact route does not apply, and sqlPower then falls back to pow.
    // Negative exponents are left out because their results often have no finite decimal form; the
    // upper limit bounds the loop.
    if (exponent < 0 || exponent > 64)
        return std::nullopt;
    const int scale = base.fractionLength();
    std::optional<qint64> mantissa = base.scaled(scale);
    if (!mantissa)
        return std::nullopt;
    // The size is tested by division before each multiplication, so the product can neither
    // overflow nor pass 18 digits. For 1.1 squared the mantissa is 11 at scale 1: 11 * 11 = 121,
    // placed at scale 2. A zero mantissa skips the test, which would divide by zero, and exponent
    // 0 leaves the result at 1.
    const qint64 limit = 999999999999999999; // 18 digits
    qint64 result = 1;
    for (qint64 k = 0; k < exponent; ++k) {
        const qint64 m = *mantissa < 0 ? -*mantissa : *mantissa;
        if (m != 0 && (result < 0 ? -result : result) > limit / m)
            return std::nullopt;
        result *= *mantissa;
    }
    // The product is computed in 64 bits so that the check itself cannot overflow; past it, the
    // cast to int is lossless.
    if (qint64(scale) * exponent > 1000)
        return std::nullopt;
    return Decimal::fromScaled(result, int(scale * exponent));
}

void sqlPower(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    std::vector<Number> n;
    if (!numbers(call, n))
        return;
    const double base = n[0].toDouble();
    const double exponent = n[1].toDouble();
    // pow would return NaN here, and infinity in the next case; both are caught first so that the
    // operator sees Oracle's error.
    if (base < 0 && exponent != std::trunc(exponent)) {
        call.fail(QStringLiteral("ORA-01428: base negativa com expoente fracionário"));
        return;
    }
    if (base == 0 && exponent < 0) {
        call.fail(QStringLiteral("ORA-01428: zero elevado a expoente negativo"));
        return;
    }
    // The magnitude is checked before the cast, so the cast is exact. power(2, -1) passes this
    // test, gets nothing from exactPower and ends as pow's 0.5.
    if (exponent == std::trunc(exponent) && std::fabs(exponent) <= 64) {
        if (const auto exact = exactPower(n[0].decimal(), qint64(exponent))) {
            call.returnDecimal(*exact);
            return;
        }
    }
    // A result too large for a double, as for power(10, 400), is infinite and becomes an error in
    // returnNumber.
    call.returnNumber(std::pow(base, exponent));
}

// ---------------------------------------------------------------------------------------------
// to_char, to_number, to_date

void sqlToChar(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    // Every argument dereferenced below without a test was checked here, apart from the third,
    // which is checked where it is used.
    if (call.isNull(0) || (argc >= 2 && call.isNull(1))) {
        call.returnNull();
        return;
    }
    if (argc == 1) {
        if (call.type(0) == SQLITE_TEXT)
            call.returnArgument(0);
        else
            call.returnText(*call.text(0));
        return;
    }
    const QString format = *call.text(1);
    QString error;
    // The format and not the argument's type decides between date and number: with a date format,
    // an integer is taken as a day count. A third argument is not looked at on this path.
    if (isDateFormat(format)) {
        std::optional<double> date;
        if (!call.date(0, date))
            return;
        const QString text = formatDate(*date, format, &error);
        if (error.isEmpty())
            call.returnText(text);
        else
            call.fail(error);
        return;
    }
    // Decimal character first, group character second. A third argument replaces the pair, and if
    // it cannot be read the call fails rather than keeping the default.
    QString nls = QStringLiteral(".,");
    if (argc == 3) {
        if (call.isNull(2)) {
            call.returnNull();
            return;
        }
        const auto given = parseNlsNumericCharacters(*call.text(2), &error);
        if (!given) {
            call.fail(error);
            return;
        }
        nls = *given;
    }
    const auto parsed = parseNumberFormat(format, &error);
    if (!parsed) {
        call.fail(error);
        return;
    }
    std::optional<Number> n;
    if (call.number(0, n))
        call.returnText(formatDecimal(n->decimal(), *parsed, nls[0], nls[1]));
}

void sqlToNumber(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // NULL and '' give NULL, text that is no number gives ORA-01722, and an integer comes back
    // with all its digits.
    Call call(context, argc, argv);
    std::optional<Number> n;
    if (!call.number(0, n))
        return;
    if (!n)
        call.returnNull();
    else
        call.returnNumber(*n);
}

void sqlToDate(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    if (call.isNull(0) || (argc >= 2 && call.isNull(1))) {
        call.returnNull();
        return;
    }
    const QString format = argc >= 2 ? *call.text(1) : QString();
    QString text;
    // Only a REAL, or an integer without a format, is a day count. An integer with a format is
    // read as digits instead, so the same number can mean two things depending on the argument
    // count.
    if (call.type(0) == SQLITE_FLOAT || (call.type(0) == SQLITE_INTEGER && argc == 1)) {
        // Already a date; with a format it keeps what the format shows (to_date(d, 'DD/MM/YYYY') is
        // midnight of that day), as Oracle's trip through text does.
        const double days = sqlite3_value_double(argv[0]);
        if (argc == 1) {
            call.returnDate(days);
            return;
        }
        QString error;
        // The text made here is parsed again below with the same format. What the format does not
        // show is lost on the way, and this is how the time of day is dropped.
        text = formatDate(days, format, &error);
        if (!error.isEmpty()) {
            call.fail(error);
            return;
        }
    } else {
        // An integer with a format is read as its digits: to_date(20260131, 'YYYYMMDD').
        text = *call.text(0);
    }
    QString error;
    const std::optional<double> days = parseDate(text, format, &error);
    if (days)
        call.returnDate(*days);
    else
        call.fail(error);
}

// ---------------------------------------------------------------------------------------------
// Text: rpad, lpad, instr, substr, length, upper, lower, trim, ltrim, rtrim, replace
// Positions and lengths count characters, not bytes.

QString fromChars(const std::u32string& chars) {
    // Text is worked on as UTF-32 so that each code point is one element. In a QString, a
    // character outside the basic plane takes two units and could be cut in half.
    return QString::fromStdU32String(chars);
}

void pad(sqlite3_context* context, int argc, sqlite3_value** argv, bool left) {
    Call call(context, argc, argv);
    const std::optional<QString> text = call.text(0);
    std::optional<qint64> length;
    if (!call.integer(1, length))
        return;
    // Without a third argument the filler is a space. An explicit '' reads as NULL and makes the
    // result NULL, which also keeps it out of the loop below, where it would add nothing and never
    // finish.
    const std::optional<QString> filler =
        argc == 3 ? call.text(2) : std::optional<QString>(QStringLiteral(" "));
    if (!text || !length || !filler || *length <= 0) {
        call.returnNull();
        return;
    }
    // Checked before anything is built, so a huge length cannot exhaust memory.
    if (*length > kMaxTextLength) {
        call.fail(QStringLiteral("comprimento %1 acima do máximo de %2").arg(*length).arg(kMaxTextLength));
        return;
    }
    const std::u32string chars = text->toStdU32String();
    const std::size_t target = std::size_t(*length);
    // Text that is already long enough is cut at its end on both sides: lpad('abcdef', 3) is
    // 'abc'.
    if (chars.size() >= target) {
        call.returnText(fromChars(chars.substr(0, target)));
        return;
    }
    const std::u32string fill = filler->toStdU32String();
    // Whole copies of the filler are added until there is enough, then the excess is cut. For
    // lpad('7', 4, 'ab') three characters are needed: 'ab', 'abab', cut to 'aba', giving 'aba7'.
    std::u32string padding;
    while (padding.size() < target - chars.size())
        padding += fill;
    padding.resize(target - chars.size());
    call.returnText(fromChars(left ? padding + chars : chars + padding));
}

void sqlLpad(sqlite3_context* context, int argc, sqlite3_value** argv) {
    pad(context, argc, argv, true);
}

void sqlRpad(sqlite3_context* context, int argc, sqlite3_value** argv) {
    pad(context, argc, argv, false);
}

// instr(s, sub, start, occurrence): a negative start counts from the end and searches backwards.
void sqlInstr(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    // The defaults stay when the argument is absent; an explicit NULL clears them, and the result
    // is then NULL.
    std::optional<qint64> start = 1;
    std::optional<qint64> occurrence = 1;
    if ((argc >= 3 && !call.integer(2, start)) || (argc == 4 && !call.integer(3, occurrence)))
        return;
    const std::optional<QString> text = call.text(0);
    const std::optional<QString> sought = call.text(1);
    if (!text || !sought || !start || !occurrence) {
        call.returnNull();
        return;
    }
    if (*occurrence < 1) {
        call.fail(QStringLiteral("ORA-01428: ocorrência %1 fora do intervalo").arg(*occurrence));
        return;
    }
    const std::u32string s = text->toStdU32String();
    const std::u32string sub = sought->toStdU32String();
    const qint64 length = qint64(s.size());
    qint64 found = 0;
    if (*start > 0) {
        // A start past the end is limited to the length, where the search finds nothing. The
        // search resumes one character after each match, so overlapping matches count:
        // instr('aaa', 'aa', 1, 2) is 2.
        std::size_t from = std::size_t(std::min(*start - 1, length));
        for (std::size_t at; (at = s.find(sub, from)) != std::u32string::npos; from = at + 1) {
            if (++found == *occurrence) {
                call.returnInteger(qint64(at) + 1);
                return;
            }
        }
    } else if (*start < 0 && length + *start >= 0) {
        // For instr('abcabc', 'b', -1) the search begins at index 6 - 1 = 5, rfind finds index 4
        // and the result is 5, counted from the front. A match only has to begin at or before this
        // index; it may reach beyond it.
        qint64 from = length + *start;
        while (from >= 0) {
            const std::size_t at = s.rfind(sub, std::size_t(from));
            if (at == std::u32string::npos)
                break;
            if (++found == *occurrence) {
                call.returnInteger(qint64(at) + 1);
                return;
            }
            // After a match at index 0 this becomes -1 and ends the loop, before it could be
            // turned into a huge unsigned position.
            from = qint64(at) - 1;
        }
    }
    // Reached when there are too few occurrences, when the start is 0, and when a negative start
    // lies before the first character.
    call.returnInteger(0);
}

// substr(s, start, length): start 0 is 1, a negative start counts from the end.
void sqlSubstr(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    std::optional<qint64> start;
    // Without a length the count is as large as possible, and the minimum taken at the end reduces
    // it to the text's length.
    std::optional<qint64> count = std::numeric_limits<qint64>::max();
    if (!call.integer(1, start) || (argc == 3 && !call.integer(2, count)))
        return;
    const std::optional<QString> text = call.text(0);
    if (!text || !start || !count || *count < 1) {
        call.returnNull();
        return;
    }
    const std::u32string s = text->toStdU32String();
    const qint64 length = qint64(s.size());
    // For substr('abcdef', -2, 5) the start becomes -2 + 7 = 5. Five characters are asked for, but
    // the text ends after two, so the result is 'ef'.
    qint64 first = *start == 0 ? 1 : *start;
    if (first < 0)
        first += length + 1;
    // A start outside the text gives NULL. The check also protects substr below, which throws when
    // the position is beyond the end.
    if (first < 1 || first > length) {
        call.returnNull();
        return;
    }
    call.returnText(fromChars(s.substr(std::size_t(first - 1), std::size_t(std::min(*count, length)))));
}

void sqlLength(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    // A BLOB is measured in bytes; everything else in characters of its text form, so
    // length(12345) is 5.
    if (call.type(0) == SQLITE_BLOB && !call.isNull(0)) {
        call.returnInteger(sqlite3_value_bytes(argv[0]));
        return;
    }
    const std::optional<QString> text = call.text(0);
    if (text)
        call.returnInteger(qint64(text->toStdU32String().size()));
    else
        call.returnNull();
}

// A number is accepted and comes back as text.
void sqlUpper(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    const std::optional<QString> text = call.text(0);
    if (text)
        call.returnText(text->toUpper());
    else
        call.returnNull();
}

void sqlLower(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    const std::optional<QString> text = call.text(0);
    if (text)
        call.returnText(text->toLower());
    else
        call.returnNull();
}

// The second argument is a set of characters, not a prefix or suffix: ltrim('xyxabc', 'xy') is
// 'abc'. Without it only spaces go, not tabs or line breaks.
void trimSides(sqlite3_context* context, int argc, sqlite3_value** argv, bool leading, bool trailing) {
    Call call(context, argc, argv);
    const std::optional<QString> text = call.text(0);
    const std::optional<QString> set = argc == 2 ? call.text(1) : std::optional<QString>(QStringLiteral(" "));
    if (!text || !set) {
        call.returnNull();
        return;
    }
    const std::u32string s = text->toStdU32String();
    const std::u32string removed = set->toStdU32String();
    std::size_t begin = 0;
    std::size_t end = s.size();
    // The two ends never cross, so a text made up only of removed characters ends empty, and
    // returnText turns that into NULL.
    if (leading)
        while (begin < end && removed.find(s[begin]) != std::u32string::npos)
            ++begin;
    if (trailing)
        while (end > begin && removed.find(s[end - 1]) != std::u32string::npos)
            --end;
    call.returnText(fromChars(s.substr(begin, end - begin)));
}

void sqlTrim(sqlite3_context* context, int argc, sqlite3_value** argv) {
    trimSides(context, argc, argv, true, true);
}

void sqlLtrim(sqlite3_context* context, int argc, sqlite3_value** argv) {
    trimSides(context, argc, argv, true, false);
}

void sqlRtrim(sqlite3_context* context, int argc, sqlite3_value** argv) {
    trimSides(context, argc, argv, false, true);
}

void sqlReplace(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    std::optional<QString> text = call.text(0);
    const std::optional<QString> sought = call.text(1);
    // A missing or NULL replacement deletes the sought text: replace('a-b-c', '-') is 'abc'. A
    // NULL sought text leaves the input as it is, and a result with nothing left is NULL.
    const std::optional<QString> replacement = argc == 3 ? call.text(2) : std::nullopt;
    if (!text) {
        call.returnNull();
        return;
    }
    if (sought)
        text->replace(*sought, replacement.value_or(QString()));
    call.returnText(*text);
}

// ---------------------------------------------------------------------------------------------
// add_months, last_day, months_between

bool isLastDay(const QDate& d) {
    return d.day() == d.daysInMonth();
}

void sqlAddMonths(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    std::optional<double> date;
    std::optional<qint64> months;
    if (!call.date(0, date) || !call.integer(1, months))
        return;
    if (!date || !months) {
        call.returnNull();
        return;
    }
    // Keeps the cast to int below lossless and stops month counts that no date could take.
    if (std::llabs(*months) > 12 * 10000) {
        call.fail(QStringLiteral("ORA-01841: %1 meses fora do intervalo de datas").arg(*months));
        return;
    }
    const Moment m = splitDays(*date);
    // Counted from the first of the month, since addMonths on the real date would already shorten
    // the day. Only the target's year and month matter here; the day is chosen next, so 28
    // February 2026 + 1 month becomes 31 March.
    const QDate target = QDate(m.date.year(), m.date.month(), 1).addMonths(int(*months));
    // The last day of a month goes to the last day of the target month, as does a day the target
    // month lacks (31 January + 1 month is 28 or 29 February).
    const int day = isLastDay(m.date) ? target.daysInMonth() : std::min(m.date.day(), target.daysInMonth());
    // The target is the first of its month, hence day - 1. The time of day is carried over
    // unchanged.
    call.returnDate(joinDays(target.addDays(day - 1), m.ms));
}

void sqlLastDay(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    std::optional<double> date;
    if (!call.date(0, date))
        return;
    if (!date) {
        call.returnNull();
        return;
    }
    // Only the day moves; the time of day stays, so the result is midnight only if the argument
    // was.
    const Moment m = splitDays(*date);
    call.returnDate(joinDays(QDate(m.date.year(), m.date.month(), m.date.daysInMonth()), m.ms));
}

// Whole months when both dates fall on the same day of the month or both on the last day; otherwise
// the difference of days and times counts in months of 31 days.
void sqlMonthsBetween(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    std::optional<double> later;
    std::optional<double> earlier;
    if (!call.date(0, later) || !call.date(1, earlier))
        return;
    if (!later || !earlier) {
        call.returnNull();
        return;
    }
    const Moment a = splitDays(*later);
    const Moment b = splitDays(*earlier);
    // Counts calendar months and ignores the days; it is negative when the first date is in an
    // earlier month.
    const int months = (a.date.year() - b.date.year()) * 12 + (a.date.month() - b.date.month());
    // Times of day are ignored in this case, so the result is whole even when the hours differ.
    if (a.date.day() == b.date.day() || (isLastDay(a.date) && isLastDay(b.date))) {
        call.returnInteger(months);
        return;
    }
    // From 25 January to 10 March 2026, both at midnight, the months are 2 and the days 10 - 25 =
    // -15, so the result is 2 - 15/31, about 1.52.
    const double days = (a.date.day() - b.date.day()) + double(a.ms - b.ms) / daycount::kMillisecondsPerDay;
    call.returnNumber(months + days / 31.0);
}

// ---------------------------------------------------------------------------------------------

struct Registration {
    // Also serves as the function's user data, so it must live as long as the connection; the
    // string literals in the table do.
    const char* name;
    int argCount; // -1: any
    SqlFunction function;
};

// One row for each argument count allowed. SQLite refuses calls with other counts before a handler
// runs, so handlers index their arguments unchecked; the ones registered with -1 must check for
// themselves. A new row needs a handler that copes with its count. Where SQLite has a built-in of
// the same name and count, such as round or substr, the row replaces it on this connection.
const Registration kFunctions[] = {
    {"nvl", 2, sqlNvl},
    {"nvl2", 3, sqlNvl2},
    {"decode", -1, sqlDecode},
    {"greatest", -1, sqlGreatest},
    {"least", -1, sqlLeast},
    {"trunc", 1, sqlTrunc},
    {"trunc", 2, sqlTrunc},
    {"round", 1, sqlRound},
    {"round", 2, sqlRound},
    {"mod", 2, sqlMod},
    {"ceil", 1, sqlCeil},
    {"floor", 1, sqlFloor},
    {"abs", 1, sqlAbs},
    {"sign", 1, sqlSign},
    {"power", 2, sqlPower},
    {"to_char", 1, sqlToChar},
    {"to_char", 2, sqlToChar},
    {"to_char", 3, sqlToChar},
    {"to_number", 1, sqlToNumber},
    {"to_date", 1, sqlToDate},
    {"to_date", 2, sqlToDate},
    {"to_date", 3, sqlToDate},
    {"lpad", 2, sqlLpad},
    {"lpad", 3, sqlLpad},
    {"rpad", 2, sqlRpad},
    {"rpad", 3, sqlRpad},
    {"instr", 2, sqlInstr},
    {"instr", 3, sqlInstr},
    {"instr", 4, sqlInstr},
    {"substr", 2, sqlSubstr},
    {"substr", 3, sqlSubstr},
    {"length", 1, sqlLength},
    {"upper", 1, sqlUpper},
    {"lower", 1, sqlLower},
    {"trim", 1, sqlTrim},
    {"ltrim", 1, sqlLtrim},
    {"ltrim", 2, sqlLtrim},
    {"rtrim", 1, sqlRtrim},
    {"rtrim", 2, sqlRtrim},
    {"replace", 2, sqlReplace},
    {"replace", 3, sqlReplace},
    {"add_months", 2, sqlAddMonths},
    {"last_day", 1, sqlLastDay},
    {"months_between", 2, sqlMonthsBetween},
};

} // namespace

// Stops at the first failure and returns false; the functions registered up to then stay on the
// connection.
bool registerFunctions(sqlite3* db) {
    for (const Registration& r : kFunctions) {
        // to_date without a year or month takes today's, so it is not deterministic.
        const bool deterministic = std::string_view(r.name) != "to_date";
        // The deterministic flag lets SQLite evaluate a call with constant arguments once per
        // statement and accept the function in indexes, so it may only go to functions whose
        // result depends on nothing but their arguments.
        const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
        if (sqlite3_create_function_v2(db, r.name, r.argCount, flags, const_cast<char*>(r.name), r.function,
                                       nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
    }
    return true;
}

} // namespace oracle
