/*
 * Gives SQLite scalar functions that behave like their Oracle namesakes for nulls, numbers, text
 * and dates. registerFunctions installs the kFunctions table on a connection. SQLite then calls
 * the handler registered for a name and argument count, and the handler wraps its arguments in a
 * Call, reads them through Call's converting readers, computes and sets a result. Work that must
 * look decimal goes through Decimal; dates travel as a day count that splitDays takes apart and
 * joinDays puts together. A reader that returns false has already reported the error, so the
 * handler must leave at once. The functions at the end offer the same formatting and parsing to
 * C++ callers, and to_char and to_date run on them too.
 */
#include "oracle_functions.h"

#include "day_count.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QDate>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Oracle computes in decimal; SQLite hands us doubles. Rounding, truncation, mod and formatting work
// on the shortest decimal text of a double (the text that reads back as the same double), so
// round(2.675, 2) is 2.68 as the plant's Oracle SQL expects, not the 2.67 of the binary value.

namespace oracle {
namespace {

// The day length as an integer, so that splitDays can use whole division and remainder without
// rounding error.
constexpr qint64 kMsPerDay = qint64(daycount::kMillisecondsPerDay);
// Exact as a double, which the largest qint64, 2^63 - 1, is not. Range checks therefore ask for
// value < kInt64Limit before a cast; a double equal to the limit no longer fits.
constexpr double kInt64Limit = 9223372036854775808.0; // 2^63
constexpr qint64 kMaxTextLength = 32767;              // the longest VARCHAR2 of PL/SQL

// ---------------------------------------------------------------------------------------------
// Decimal numbers

struct Decimal {
    // Held apart from the digits, so a value rounded to zero can still carry its minus sign into
    // formatDecimal.
    bool negative = false;
    std::string digits; // significant digits without leading or trailing zeros; empty for zero
    int point = 0;      // the value is 0.<digits> × 10^point

    // Takes the digits from the shortest decimal text of the double, then moves the point to stand
    // before the first digit.
    static Decimal fromDouble(double value) {
        Decimal d;
        // Zero and non-finite values come back as the default Decimal, a plain zero; -0.0 loses
        // its sign here.
        if (value == 0 || !std::isfinite(value))
            return d;
        d.negative = value < 0;
        // Without a precision argument to_chars writes the shortest text that reads back as the
        // same double. That is at most 17 digits with a point and an exponent, well within 64
        // bytes.
        char buffer[64];
        const auto written =
            std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
        const std::string_view text(buffer, std::size_t(written.ptr - buffer));
        const std::size_t e = text.find('e');
        for (char c : text.substr(0, e))
            if (c != '.')
                d.digits += c;
        // from_chars does not accept a leading '+', which to_chars writes for exponents of zero
        // and above.
        std::string_view exponent = text.substr(e + 1);
        if (!exponent.empty() && exponent.front() == '+')
            exponent.remove_prefix(1);
        int power = 0;
        std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
        // Scientific text has one digit before the point and Decimal has none, hence the + 1.
        // 2.675 is written 2.675e+00 and becomes digits 2675 with point 1; 0.05 is 5e-02 and
        // becomes digit 5 with point -1.
        d.point = power + 1;
        d.normalise();
        return d;
    }

    // Exact for the whole qint64 range. 1200 first becomes digits 1200 with point 4, and normalise
    // then drops the trailing zeros: digits 12, point still 4.
    static Decimal fromInt(qint64 value) {
        Decimal d;
        d.negative = value < 0;
        // Negating in unsigned arithmetic keeps the smallest qint64 defined; its magnitude, 2^63,
        // has no signed counterpart.
        const quint64 magnitude = d.negative ? 0 - quint64(value) : quint64(value);
        d.digits = std::to_string(magnitude);
        d.point = int(d.digits.size());
        d.normalise();
        return d;
    }

    // value × 10^-scale
    static Decimal fromScaled(qint64 value, int scale) {
        // Shifts the point instead of dividing, so no digit is lost: fromScaled(121, 2) has digits
        // 121 and point 3 - 2 = 1, which is 1.21. Zero keeps point 0, the form normalise gives it.
        Decimal d = fromInt(value);
        if (!d.isZero())
            d.point -= scale;
        return d;
    }

    // Relies on normalised digits: a Decimal holding the text "0" would not count as zero, so code
    // that edits the digits must call normalise afterwards.
    bool isZero() const { return digits.empty(); }
    // Decimals needed to write the value in full: digits 2675 with point 1 need 4 - 1 = 3, while
    // 1200 (digits 12, point 4) needs none.
    int fractionLength() const { return std::max(0, int(digits.size()) - point); }

    // Restores the form the other methods depend on. A dropped leading zero moves the point left
    // by one, since the digits stand right after "0."; dropped trailing zeros leave it alone. The
    // sign is not touched.
    void normalise() {
        const std::size_t first = digits.find_first_not_of('0');
        if (first == std::string::npos) {
            digits.clear();
            point = 0;
            return;
        }
        digits.erase(0, first);
        point -= int(first);
        digits.erase(digits.find_last_not_of('0') + 1);
    }

    // Keeps `places` decimals (negative: rounds to tens, hundreds, ...), half away from zero or
    // toward zero. The sign survives a result of zero, as to_char(-0.001, '0.00') shows it.
    void roundTo(int places, bool truncate) {
        // The number of leading digits that survive. For 2.675 at two places it is 1 + 2 = 3, so
        // the digit at index 3, a 5, decides and 267 becomes 268. With at least as many digits to
        // keep as there are, the value is already short enough.
        const int keep = point + places;
        if (keep >= int(digits.size()))
            return;
        // Looking at the first dropped digit is enough for half away from zero. A negative keep
        // means the value lies below a tenth of the rounding unit, as 4 does when rounding to
        // hundreds, so it goes to zero.
        const bool up = !truncate && keep >= 0 && digits[std::size_t(keep)] >= '5';
        if (keep < 0) {
            digits.clear();
        } else {
            digits.resize(std::size_t(keep));
            if (up) {
                // Carries through trailing nines. 9.96 at one place keeps 99, both turn to 0 and i
                // runs below zero, so a 1 goes in front and the point moves: digits 100, point 2,
                // which is 10. The same path turns 0.5 at zero places, where no digit is kept,
                // into 1.
                int i = keep - 1;
                while (i >= 0 && digits[std::size_t(i)] == '9')
                    digits[std::size_t(i--)] = '0';
                if (i >= 0) {
                    ++digits[std::size_t(i)];
                } else {
                    digits.insert(digits.begin(), '1');
                    ++point;
                }
            }
        }
        const bool wasNegative = negative;
        normalise();
        negative = wasNegative;
    }

    // The digits before the decimal point; empty below 1.
    std::string integerDigits() const {
        if (point <= 0)
            return {};
        // Pads with the zeros that normalise removed: digits 12 with point 4 give 1200.
        std::string out = digits.substr(0, std::size_t(point));
        out.resize(std::size_t(point), '0');
        return out;
    }

    // `count` digits after the decimal point.
    std::string fractionDigits(int count) const {
        std::string out;
        for (int k = 0; k < count; ++k) {
            // The index falls below zero for values under 0.1 and past the end once the digits run
            // out; both places read as 0. 0.05 (digit 5, point -1) asks for index -1 and then 0,
            // giving 05.
            const int index = point + k;
            out += index >= 0 && index < int(digits.size()) ? digits[std::size_t(index)] : '0';
        }
        return out;
    }

    // The value × 10^scale as a whole number, when it fits in 18 digits and scale keeps every digit.
    std::optional<qint64> scaled(int scale) const {
        if (isZero())
            return 0;
        // Length of the resulting whole number. 18 digits stay below 10^18, so the value and its
        // negation fit in a qint64 with room to spare. Callers fall back to double arithmetic when
        // nothing is returned.
        const int length = point + scale;
        if (scale < fractionLength() || length > 18)
            return std::nullopt;
        std::string text = digits;
        // Since scale covers the fraction, length is no shorter than the digits and this only
        // appends zeros: 5.5 at scale 2 becomes 550.
        text.resize(std::size_t(length), '0');
        qint64 value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return negative ? -value : value;
    }

    // The exact whole number, or nothing when there is a fraction or the value leaves the qint64
    // range. returnDecimal uses it to choose between an INTEGER and a REAL result.
    std::optional<qint64> toInt64() const {
        if (isZero())
            return 0;
        // A qint64 has at most 19 digits, and 19 digits still fit in the unsigned magnitude, so
        // the exact limits can be tested after parsing.
        if (fractionLength() > 0 || point > 19)
            return std::nullopt;
        std::string text = digits;
        text.resize(std::size_t(point), '0');
        quint64 magnitude = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), magnitude);
        if (parsed.ec != std::errc())
            return std::nullopt;
        if (!negative && magnitude <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(magnitude);
        // The negative side reaches one further, to 2^63; subtracting in unsigned arithmetic gives
        // the right bit pattern for that value as well.
        if (negative && magnitude <= quint64(std::numeric_limits<qint64>::max()) + 1)
            return qint64(0 - magnitude);
        return std::nullopt;
    }

    double toDouble() const {
        if (isZero())
            return negative ? -0.0 : 0.0;
        // Lets from_chars do the conversion, which rounds correctly: digits 121 with point 1 are
        // read as 0.121e1 and give the double nearest to 1.21.
        const std::string text = "0." + digits + "e" + std::to_string(point);
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return negative ? -value : value;
    }

    // Oracle's text of a number: no exponent, no leading zero before the point (".5", "-.25").
    QString text() const {
        // Covers a negative zero as well, so no "-0" is printed.
        if (isZero())
            return QStringLiteral("0");
        std::string out = negative ? "-" : "";
        const int fraction = fractionLength();
        out += integerDigits();
        if (fraction > 0)
            out += "." + fractionDigits(fraction);
        // The length counts the sign and the point. 10^41 would need 42 digits and comes out as
        // 1E+41.
        if (out.size() > 40) {
            // Oracle switches to scientific notation for numbers this long or this small.
            out = negative ? "-" : "";
            out += digits.substr(0, 1);
            if (digits.size() > 1)
                out += "." + digits.substr(1);
            // One digit now stands before the point, so the exponent is one less than point. The
            // exponent gets at least two digits, as in E+05.
            const int exponent = point - 1;
            out += exponent < 0 ? "E-" : "E+";
            const std::string e = std::to_string(std::abs(exponent));
            out += (e.size() < 2 ? "0" : "") + e;
        }
        return QString::fromLatin1(out.data(), qsizetype(out.size()));
    }
};

// A numeric SQL value: SQLite integers stay exact, everything else is a double.
struct Number {
    // Tells which of the two fields holds the value; the other stays 0. Reading i without testing
    // this flag gives 0 for a REAL.
    bool isInt = false;
    qint64 i = 0;
    double d = 0;

    static Number ofInt(qint64 value) { return {true, value, 0}; }
    static Number ofDouble(double value) { return {false, 0, value}; }

    // Rounds integers beyond 2^53, so code that needs the exact value tests isInt or goes through
    // decimal().
    double toDouble() const { return isInt ? double(i) : d; }
    Decimal decimal() const { return isInt ? Decimal::fromInt(i) : Decimal::fromDouble(d); }
    int sign() const {
        const double v = toDouble();
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    }
};

// Compares without turning the integer into a double, which would make neighbours above 2^53
// equal: 9007199254740993 against 9007199254740992.0 gives 1 here. Returns -1, 0 or 1 for i below,
// equal to or above d.
int compareIntDouble(qint64 i, double d) {
    // Doubles outside the qint64 range are settled first, because casting them to qint64 below
    // would be undefined.
    if (d >= kInt64Limit)
        return -1;
    if (d < -kInt64Limit)
        return 1;
    const double whole = std::trunc(d);
    const qint64 w = qint64(whole);
    if (i != w)
        return i < w ? -1 : 1;
    // The whole parts are equal, so the fraction decides. 2 against 2.5 is smaller; -2 against
    // -2.5 has fraction -0.5 and is larger.
    const double fraction = d - whole;
    return fraction > 0 ? -1 : fraction < 0 ? 1 : 0;
}

int compare(const Number& a, const Number& b) {
    if (a.isInt && b.isInt)
        return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    if (!a.isInt && !b.isInt)
        return a.d < b.d ? -1 : a.d > b.d ? 1 : 0;
    // When the integer is the second operand the arguments change places, and so the result
    // changes sign.
    return a.isInt ? compareIntDouble(a.i, b.d) : -compareIntDouble(b.i, a.d);
}

// A number written as Oracle reads one: blanks around, an optional sign, digits with an optional
// '.', an optional exponent.
std::optional<Number> parseNumber(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    std::string ascii;
    for (qsizetype i = begin; i < end; ++i) {
        // The number grammar is plain ASCII, and the check keeps the narrowing to char from
        // turning another character into a digit.
        const char16_t c = text[i].unicode();
        if (c > 0x7f)
            return std::nullopt;
        ascii += char(c);
    }
    std::size_t pos = 0;
    // Advances the given position over digits and returns how many there were; zero tells the
    // caller that a required digit is missing.
    const auto digitsAt = [&](std::size_t& p) {
        const std::size_t start = p;
        while (p < ascii.size() && ascii[p] >= '0' && ascii[p] <= '9')
            ++p;
        return p - start;
    };
    bool negative = false;
    if (pos < ascii.size() && (ascii[pos] == '+' || ascii[pos] == '-'))
        negative = ascii[pos++] == '-';
    const std::size_t mantissaStart = pos;
    // Digits on both sides of the point add up, so ".5" and "5." are numbers while "." and "" are
    // not.
    std::size_t mantissaDigits = digitsAt(pos);
    // Cleared by a point or an exponent. "5." is therefore read as a double, though
    // Call::returnNumber still hands a whole value back as an integer.
    bool integral = true;
    if (pos < ascii.size() && ascii[pos] == '.') {
        ++pos;
        mantissaDigits += digitsAt(pos);
        integral = false;
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (pos < ascii.size() && (ascii[pos] == 'e' || ascii[pos] == 'E')) {
        ++pos;
        if (pos < ascii.size() && (ascii[pos] == '+' || ascii[pos] == '-'))
            ++pos;
        if (digitsAt(pos) == 0)
            return std::nullopt;
        integral = false;
    }
    // Anything left over, such as the "kg" of "12kg", makes the whole text no number.
    if (pos != ascii.size())
        return std::nullopt;

    // The sign is left out because from_chars takes no '+', and because parsing the bare magnitude
    // lets -9223372036854775808 be stored exactly.
    const std::string unsignedText = ascii.substr(mantissaStart);
    // Whole numbers too large for a qint64 do not fail here; they fall through and are read as
    // doubles.
    if (integral) {
        quint64 magnitude = 0;
        const auto parsed =
            std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), magnitude);
        if (parsed.ec == std::errc()) {
            if (!negative && magnitude <= quint64(std::numeric_limits<qint64>::max()))
                return Number::ofInt(qint64(magnitude));
            if (negative && magnitude <= quint64(std::numeric_limits<qint64>::max()) + 1)
                return Number::ofInt(qint64(0 - magnitude));
        }
    }
    double value = 0;
    const auto parsed =
        std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), value);
    // A magnitude a double cannot hold, such as 1e999, counts as no number.
    if (parsed.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return Number::ofDouble(negative ? -value : value);
}

// ---------------------------------------------------------------------------------------------
// Number formats (0 9 . , D G FM S)

struct NumberFormat {
    // Blank shows a minus for negative values and a blank otherwise; Leading and Trailing come
    // from an S element and show a plus as well.
    enum class Sign { Blank, Leading, Trailing };

    bool fillMode = false;
    Sign sign = Sign::Blank;
    QString integerElements; // '0', '9' and group elements (',' or 'G'), left to right
    bool hasDecimal = false;
    bool decimalIsNls = false; // D takes the NLS decimal character; '.' is always a period
    QString fractionElements;  // '0' and '9'
    int integerDigits = 0;
    // With format 9099 this is 1, so the value 5 is padded with zeros from the second position on
    // and shows as 005.
    int firstZero = 0;    // the first integer digit position written as '0'; integerDigits when none
    int fractionKeep = 0; // fraction positions up to the last '0' (kept by FM)

    // Every element takes one column, and one more is the sign's (a blank, or the S element).
    int width() const {
        return int(integerElements.size() + (hasDecimal ? 1 : 0) + fractionElements.size()) + 1;
    }
};

// Reads the format from left to right: an optional FM, an optional S, digit positions with group
// elements, then a decimal mark and the fraction, with an S accepted at the end too. On failure
// nothing is returned and the reason goes to *error if the caller gave one.
std::optional<NumberFormat> parseNumberFormat(const QString& format, QString* error) {
    NumberFormat f;
    const QString upper = format.toUpper();
    const auto invalid = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("formato numérico '%1' inválido: %2").arg(format, reason);
        return std::nullopt;
    };
    qsizetype i = 0;
    if (upper.startsWith(u"FM")) {
        f.fillMode = true;
        i = 2;
    }
    // An S here makes the sign leading. A second S at the end then fails the Sign::Blank test
    // below and is reported as unsupported.
    if (i < upper.size() && upper[i] == u'S') {
        f.sign = NumberFormat::Sign::Leading;
        ++i;
    }
    bool seenZero = false;
    for (; i < upper.size(); ++i) {
        const QChar c = upper[i];
        if (c == u'0' || c == u'9') {
            if (f.hasDecimal) {
                // Fraction positions are kept as written; fractionKeep follows the last '0', whose
                // position FM must not trim.
                f.fractionElements += c;
                if (c == u'0')
                    f.fractionKeep = int(f.fractionElements.size());
            } else {
                if (c == u'0' && !seenZero) {
                    seenZero = true;
                    f.firstZero = f.integerDigits;
                }
                f.integerElements += c;
                ++f.integerDigits;
            }
        } else if (c == u'.' || c == u'D') {
            if (f.hasDecimal)
                return invalid(QStringLiteral("mais de um separador decimal"));
            f.hasDecimal = true;
            f.decimalIsNls = c == u'D';
        } else if (c == u',' || c == u'G') {
            if (f.hasDecimal)
                return invalid(QStringLiteral("separador de milhar depois do decimal"));
            // A group element needs a digit position on its left.
            if (f.integerDigits == 0)
                return invalid(QStringLiteral("separador de milhar no início"));
            f.integerElements += c;
        } else if (c == u'S' && i == upper.size() - 1 && f.sign == NumberFormat::Sign::Blank) {
            f.sign = NumberFormat::Sign::Trailing;
        } else {
            return invalid(QStringLiteral("elemento '%1' não suportado").arg(format.mid(i)));
        }
    }
    // Without a '0' there is no zero padding, so firstZero is put behind the last integer
    // position.
    if (!seenZero)
        f.firstZero = f.integerDigits;
    if (f.integerDigits + f.fractionElements.size() == 0)
        return invalid(QStringLiteral("sem posições de dígito"));
    return f;
}

// As on Oracle: D and G write the NLS characters while '.' and ',' are always a period and a
// comma, and a number too large for the format's integer digits prints as '#'s.
QString formatDecimal(Decimal value, const NumberFormat& f, QChar decimalChar, QChar groupChar) {
    // Rounding comes before the width check because it can add a digit: 99.96 in format 99.9
    // becomes 100, too long for two integer positions, and prints as five '#'.
    value.roundTo(int(f.fractionElements.size()), false);
    const std::string integer = value.integerDigits();
    if (int(integer.size()) > f.integerDigits)
        return QString(f.width(), u'#');

    QString body;
    bool started = false;
    const int extra = std::max(0, int(integer.size()) - f.integerDigits);
    if (extra > 0) {
        body += QString::fromLatin1(integer.data(), extra);
        started = true;
    }
    // Integer positions the number does not fill. With format 9990 and the value 42 it is 2, so
    // the digits 4 and 2 land on positions 2 and 3.
    const int lead = f.integerDigits - (int(integer.size()) - extra);
    int position = 0;
    // Remembers where the last digit position ended up in body, for the value that would otherwise
    // show no digit.
    qsizetype lastDigitColumn = -1;
    for (const QChar e : f.integerElements) {
        if (e == u'0' || e == u'9') {
            if (position >= lead) {
                body += QChar::fromLatin1(integer[std::size_t(extra + position - lead)]);
                started = true;
            } else if (position >= f.firstZero) {
                // Positions from the format's first '0' onward are filled even where the number
                // has no digit.
                body += u'0';
                started = true;
            } else {
                body += u' ';
            }
            lastDigitColumn = body.size() - 1;
            ++position;
        } else {
            // A separator ahead of the first shown digit becomes a blank, which keeps the columns
            // aligned: 5 in format 9,990 has blanks where "1," would stand.
            body += started ? (e == u'G' ? groupChar : QChar(u',')) : QChar(u' ');
        }
    }

    std::string fraction = value.fractionDigits(int(f.fractionElements.size()));
    // FM drops trailing zeros of the fraction back to the last '0' of the format. In FM0.09 the
    // value 2.5 shows as 2.5, and 2 shows as 2.0 because the first fraction position is a '0'.
    if (f.fillMode) {
        std::size_t keep = std::size_t(f.fractionKeep);
        const std::size_t lastNonZero = fraction.find_last_not_of('0');
        if (lastNonZero != std::string::npos)
            keep = std::max(keep, lastNonZero + 1);
        fraction.resize(keep);
    }
    // A number that would show no digit at all shows a 0 in the last integer position.
    if (!started && fraction.empty() && lastDigitColumn >= 0)
        body[lastDigitColumn] = u'0';
    if (f.hasDecimal)
        body += f.decimalIsNls ? decimalChar : QChar(u'.');
    body += QString::fromLatin1(fraction.data(), qsizetype(fraction.size()));

    QString sign;
    // Tests the sign flag and not the value, so a negative number rounded to zero still shows its
    // minus.
    if (value.negative)
        sign = QStringLiteral("-");
    else if (f.sign != NumberFormat::Sign::Blank)
        sign = QStringLiteral("+");
    else if (!f.fillMode)
        sign = QStringLiteral(" ");

    // Counts the leading blanks so that the sign goes directly before the first visible character:
    // -5 in 9,990.00 prints as four blanks followed by -5.00.
    qsizetype blanks = 0;
    while (blanks < body.size() && body[blanks] == u' ')
        ++blanks;
    if (f.fillMode) {
        body.remove(0, blanks);
        blanks = 0;
    }
    // A trailing sign leaves the leading blanks where they are; under FM they are already gone.
    if (f.sign == NumberFormat::Sign::Trailing)
        return body + sign;
    return body.left(blanks) + sign + body.mid(blanks);
}

// 'NLS_NUMERIC_CHARACTERS=''dg''' names the decimal character and the group separator.
std::optional<QString> parseNlsNumericCharacters(const QString& parameter, QString* error) {
    // The backreference requires the closing quote to match the opening one. Being static, the
    // pattern is compiled once.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*NLS_NUMERIC_CHARACTERS\s*=\s*(['"])(.)(.)\1\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(parameter);
    // The two characters must differ and may not be digits, otherwise the formatted number could
    // not be read unambiguously.
    if (!match.hasMatch() || match.captured(2) == match.captured(3) || match.captured(2)[0].isDigit() ||
        match.captured(3)[0].isDigit()) {
        if (error)
            *error = QStringLiteral("parâmetro NLS '%1' inválido").arg(parameter);
        return std::nullopt;
    }
    // Returns two characters, decimal mark first and group separator second, the order in which
    // sqlToChar indexes them.
    return match.captured(2) + match.captured(3);
}

// ---------------------------------------------------------------------------------------------
// Dates

// A day count split into its day and the milliseconds of that day. This does not go through
// QDateTime: a local QDateTime of a midnight that a daylight-saving change skips is invalid.
struct Moment {
    // Together with ms it stands for date + ms, where splitDays keeps ms between 0 and one
    // millisecond short of a day, also for day counts before the epoch.
    QDate date;
    qint64 ms = 0;

    int hour() const { return int(ms / 3600000); }
    int minute() const { return int(ms / 60000 % 60); }
    int second() const { return int(ms / 1000 % 60); }
};

Moment splitDays(double days) {
    // Rounding to the nearest millisecond absorbs the error of binary fractions: 08:00 is a third
    // of a day, which a double cannot hold exactly, and still gives 28800000 ms.
    const qint64 ms = qRound64(days * daycount::kMillisecondsPerDay);
    qint64 whole = ms / kMsPerDay;
    qint64 rest = ms % kMsPerDay;
    // Integer division truncates toward zero, so counts before the epoch need a step back. -0.25
    // gives whole 0 and rest -21600000; adding a day makes that 18:00 of the day before.
    if (rest < 0) {
        rest += kMsPerDay;
        --whole;
    }
    return {daycount::epoch().addDays(whole), rest};
}

// The inverse of splitDays. A ms equal to a full day is fine and gives midnight of the next day,
// which roundDate relies on.
double joinDays(const QDate& date, qint64 ms) {
    return daycount::fromDate(date) + double(ms) / daycount::kMillisecondsPerDay;
}

// Portuguese abbreviations, indexed by month - 1. Formatting and parsing share this table, so what
// MON writes can be read back with MON.
const char* const kMonthNames[] = {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN",
                                   "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};
const char* const kDayNames[] = {"SEG", "TER", "QUA", "QUI", "SEX", "SAB", "DOM"}; // QDate: Monday = 1

// The meaning of an element apart from its spelling: YYYY and RRRR share Year4, and HH and HH12
// share Hour12. FillMode prints nothing and switches how later numbers are written.
enum class DateElement {
    Year4,
    Year2,
    YearRr,
    Month,
    MonthName,
    Day,
    DayName,
    Hour24,
    Hour12,
    Minute,
    Second,
    FillMode
};

// The element field counts for Kind::Element alone; literals and separators carry FillMode there
// as a filler, so test the kind first.
struct DateToken {
    enum class Kind { Element, Literal, Separator };
    Kind kind = Kind::Literal;
    DateElement element = DateElement::FillMode;
    QString text; // the element as written (its letter case matters for MON and DY), or the text to copy
};

// Pairs a spelling with its element. Matching takes the first row that fits, so a name that begins
// with another one must stand before it.
struct ElementName {
    const char* name;
    DateElement element;
};

// Longest names first, so that HH24 is not read as HH and 24.
const ElementName kDateElements[] = {
    {"YYYY", DateElement::Year4},  {"RRRR", DateElement::Year4},    {"HH24", DateElement::Hour24},
    {"HH12", DateElement::Hour12}, {"MON", DateElement::MonthName}, {"YY", DateElement::Year2},
    {"RR", DateElement::YearRr},   {"MM", DateElement::Month},      {"DD", DateElement::Day},
    {"DY", DateElement::DayName},  {"HH", DateElement::Hour12},     {"MI", DateElement::Minute},
    {"SS", DateElement::Second},   {"FM", DateElement::FillMode},
};

// Splits a date format into elements, quoted text and punctuation. A letter or digit that is no
// element makes the format invalid (its position in *badAt), unless lenient, when it is skipped.
std::optional<std::vector<DateToken>> tokenizeDateFormat(const QString& format, bool lenient,
                                                         qsizetype* badAt = nullptr) {
    std::vector<DateToken> tokens;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        // Quoted text is copied without its quotes. An opening quote without a closing one ends
        // the scan in lenient mode and is an error otherwise.
        if (c == u'"') {
            const qsizetype close = format.indexOf(u'"', i + 1);
            if (close < 0) {
                if (lenient)
                    break;
                if (badAt)
                    *badAt = i;
                return std::nullopt;
            }
            tokens.push_back(
                {DateToken::Kind::Literal, DateElement::FillMode, format.mid(i + 1, close - i - 1)});
            i = close + 1;
            continue;
        }
        bool matched = false;
        for (const ElementName& e : kDateElements) {
            const QLatin1StringView name(e.name);
            // Compares without regard to case but stores the text as written, from which inCaseOf
            // later takes the letter case.
            if (QStringView(format).mid(i, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
                tokens.push_back({DateToken::Kind::Element, e.element, format.mid(i, name.size())});
                i += name.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        if (c.isLetterOrNumber()) {
            if (!lenient) {
                if (badAt)
                    *badAt = i;
                return std::nullopt;
            }
        } else if (!tokens.empty() && tokens.back().kind == DateToken::Kind::Separator) {
            // A run of punctuation becomes one separator. parseDateText lets one separator swallow
            // all punctuation it meets, so a second one right behind it would find nothing and
            // reject the text.
            tokens.back().text += c;
        } else {
            tokens.push_back({DateToken::Kind::Separator, DateElement::FillMode, QString(c)});
        }
        ++i;
    }
    return tokens;
}

// 'MON' gives JAN, 'Mon' gives Jan, 'mon' gives jan.
QString inCaseOf(const QString& name, const QString& written) {
    // The first two letters decide: lower first gives lower case, upper then lower gives a
    // capital, anything else leaves the upper-case name from the table.
    if (written[0].isLower())
        return name.toLower();
    if (written.size() > 1 && written[1].isLower())
        return name.left(1) + name.mid(1).toLower();
    return name;
}

// Writes the tokens in order. Text and separators are copied; elements are taken from the moment,
// which must hold a valid date because month and weekday index the name tables.
QString formatDateTokens(const Moment& m, const std::vector<DateToken>& tokens) {
    QString out;
    bool fillMode = false;
    // Captures fillMode by reference, so an FM element changes the numbers after it: 5 March in
    // DD/FMMM gives 05/3.
    const auto number = [&](int value, int width) {
        return fillMode ? QString::number(value) : QString::number(value).rightJustified(width, u'0');
    };
    for (const DateToken& t : tokens) {
        if (t.kind != DateToken::Kind::Element) {
            out += t.text;
            continue;
        }
        switch (t.element) {
        case DateElement::Year4:
            out += number(m.date.year(), 4);
            break;
        case DateElement::Year2:
        case DateElement::YearRr:
            out += number(m.date.year() % 100, 2);
            break;
        case DateElement::Month:
            out += number(m.date.month(), 2);
            break;
        case DateElement::MonthName:
            out += inCaseOf(QLatin1String(kMonthNames[m.date.month() - 1]), t.text);
            break;
        case DateElement::Day:
            out += number(m.date.day(), 2);
            break;
        case DateElement::DayName:
            out += inCaseOf(QLatin1String(kDayNames[m.date.dayOfWeek() - 1]), t.text);
            break;
        case DateElement::Hour24:
            out += number(m.hour(), 2);
            break;
        case DateElement::Hour12:
            // Midnight and noon both show as 12; 13 shows as 01.
            out += number(m.hour() % 12 == 0 ? 12 : m.hour() % 12, 2);
            break;
        case DateElement::Minute:
            out += number(m.minute(), 2);
            break;
        case DateElement::Second:
            out += number(m.second(), 2);
            break;
        case DateElement::FillMode:
            // A second FM turns zero padding back on.
            fillMode = !fillMode;
            break;
        }
    }
    return out;
}

const QString kDefaultDateFormat = QStringLiteral("DD/MM/YYYY HH24:MI:SS");

// Reads the text as to_date does. Input that ends before the format leaves the remaining fields at
// Oracle's defaults: the current year and month, day 1, midnight.
std::optional<double> parseDateText(const QString& text, const QString& format) {
    // Strict mode: an unknown element yields no date. parseDate checks the format beforehand so
    // that it can report the position.
    const auto tokens = tokenizeDateFormat(format, false);
    if (!tokens)
        return std::nullopt;
    // Read once, so the default year and month and the century of two-digit years come from the
    // same day.
    const QDate today = QDate::currentDate();
    int year = today.year();
    int month = today.month();
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool twelveHour = false;

    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].isSpace())
        ++begin;
    while (end > begin && text[end - 1].isSpace())
        --end;
    // Text of nothing but blanks is no date; without this check it would turn into the first day
    // of the current month.
    if (begin == end)
        return std::nullopt;
    const QStringView s = QStringView(text).mid(begin, end - begin);
    qsizetype i = 0;

    // Takes up to maxDigits digits and reports whether there was at least one. The limit splits
    // text without separators: 20260131 under YYYYMMDD gives 2026, 01 and 31. Shorter fields also
    // pass, so 5/3/2026 reads under DD/MM/YYYY.
    const auto readDigits = [&](int maxDigits, int& value) {
        const qsizetype start = i;
        value = 0;
        while (i < s.size() && i - start < maxDigits && s[i].isDigit() && s[i].unicode() < 128) {
            value = value * 10 + (s[i].unicode() - u'0');
            ++i;
        }
        return i > start;
    };
    // Looks for one of the table's names at the current position, ignoring case, and advances only
    // on a match.
    const auto readName = [&](const char* const* names, int count, int& index) {
        for (int k = 0; k < count; ++k) {
            const QLatin1StringView name(names[k]);
            if (s.mid(i, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
                index = k;
                i += name.size();
                return true;
            }
        }
        return false;
    };

    for (const DateToken& t : *tokens) {
        if (i >= s.size())
            break;
        // Quoted text must appear in the input, in either case.
        if (t.kind == DateToken::Kind::Literal) {
            if (s.mid(i, t.text.size()).compare(t.text, Qt::CaseInsensitive) != 0)
                return std::nullopt;
            i += t.text.size();
            continue;
        }
        if (t.kind == DateToken::Kind::Separator) {
            // Any punctuation stands for any other, as Oracle reads dates.
            const qsizetype start = i;
            while (i < s.size() && !s[i].isLetterOrNumber())
                ++i;
            // At least one punctuation character is required where the format has some; how many
            // and which ones does not matter.
            if (i == start)
                return std::nullopt;
            continue;
        }
        int value = 0;
        bool ok = true;
        switch (t.element) {
        case DateElement::Year4:
            ok = readDigits(4, year);
            break;
        case DateElement::Year2:
            ok = readDigits(2, value);
            // YY stays in the current century, unlike RR: in 2026 the input 75 means 2075.
            year = today.year() / 100 * 100 + value;
            break;
        case DateElement::YearRr: {
            ok = readDigits(2, value);
            // RR: 00-49 and 50-99 fall in the century that keeps the year nearest to today.
            const int century = today.year() / 100 * 100;
            // In 2026 the century is 2000 and todayLow is true, so 30 gives 2030 and 75 gives
            // 1975. In a year such as 2060 the same inputs would give 2130 and 2075.
            const bool todayLow = today.year() % 100 < 50;
            if (value < 50)
                year = todayLow ? century + value : century + 100 + value;
            else
                year = todayLow ? century - 100 + value : century + value;
            break;
        }
        case DateElement::Month:
            ok = readDigits(2, month);
            break;
        case DateElement::MonthName:
            ok = readName(kMonthNames, 12, value);
            month = value + 1;
            break;
        case DateElement::Day:
            ok = readDigits(2, day);
            break;
        case DateElement::DayName:
            // The weekday must be a known name and is then passed over; it is not compared with
            // the date.
            ok = readName(kDayNames, 7, value);
            break;
        case DateElement::Hour24:
            ok = readDigits(2, hour);
            // If a format names the hour twice, the last element read decides whether the 12-hour
            // check applies.
            twelveHour = false;
            break;
        case DateElement::Hour12:
            ok = readDigits(2, hour);
            twelveHour = true;
            break;
        case DateElement::Minute:
            ok = readDigits(2, minute);
            break;
        case DateElement::Second:
            ok = readDigits(2, second);
            break;
        case DateElement::FillMode:
            break;
        }
        // One check for all elements: a missing number or an unknown name rejects the text before
        // a half-read field can be used.
        if (!ok)
            return std::nullopt;
    }
    // Text left after the last format element is an error, the opposite of text that ends early.
    if (i < s.size())
        return std::nullopt;
    if (twelveHour) {
        // The 12-hour clock has no hour 0; an input of 12 becomes 0 on the next step.
        if (hour < 1 || hour > 12)
            return std::nullopt;
        hour %= 12; // without AM/PM the hour is before noon
    }
    if (year < 1 || year > 9999 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The first of the month is valid once year and month are checked, and it supplies the month's
    // length. The day is then tested against it, so 31/04 is rejected instead of rolling into May.
    const QDate date(year, month, 1);
    if (day < 1 || day > date.daysInMonth())
        return std::nullopt;
    return joinDays(date.addDays(day - 1), ((hour * 60 + minute) * 60 + second) * 1000LL);
}

// The precision to which trunc and round cut a date; dateUnit maps the format names to it.
enum class DateUnit { Year, Quarter, Month, Day, Hour, Minute };

// Blanks around the name and its letter case are ignored. Nothing is returned for other names,
// which truncOrRound reports as an invalid format.
std::optional<DateUnit> dateUnit(const QString& format) {
    const QString f = format.trimmed().toUpper();
    for (const char* name : {"YYYY", "SYYYY", "YYY", "YY", "Y", "YEAR", "SYEAR", "RRRR", "RR"})
        if (f == QLatin1String(name))
            return DateUnit::Year;
    if (f == u"Q")
        return DateUnit::Quarter;
    for (const char* name : {"MM", "MON", "MONTH", "RM"})
        if (f == QLatin1String(name))
            return DateUnit::Month;
    for (const char* name : {"DD", "DDD", "J"})
        if (f == QLatin1String(name))
            return DateUnit::Day;
    for (const char* name : {"HH", "HH12", "HH24"})
        if (f == QLatin1String(name))
            return DateUnit::Hour;
    if (f == u"MI")
        return DateUnit::Minute;
    return std::nullopt;
}

// Goes back to the start of the unit. Units of a day or longer drop the time by building a new
// date; hour and minute keep the date and cut the milliseconds.
double truncateDate(double days, DateUnit unit) {
    const Moment m = splitDays(days);
    const QDate d = m.date;
    switch (unit) {
    case DateUnit::Year:
        return daycount::fromDate(QDate(d.year(), 1, 1));
    case DateUnit::Quarter:
        // Integer division maps a month to the first of its quarter: August gives (8 - 1) / 3 * 3
        // + 1 = 7.
        return daycount::fromDate(QDate(d.year(), (d.month() - 1) / 3 * 3 + 1, 1));
    case DateUnit::Month:
        return daycount::fromDate(QDate(d.year(), d.month(), 1));
    case DateUnit::Day:
        return daycount::fromDate(d);
    case DateUnit::Hour:
        // Division and multiplication on integers drop the part of the hour: 10:45 is 38700000 ms
        // and becomes 36000000, which is 10:00.
        return joinDays(d, m.ms / 3600000 * 3600000);
    case DateUnit::Minute:
        return joinDays(d, m.ms / 60000 * 60000);
    }
    return days;
}

// Oracle's rounding of dates: the year turns on 1 July, the quarter on the 16th of its second month,
// the month on the 16th, the day at noon, the hour at half past, the minute at 30 seconds.
double roundDate(double days, DateUnit unit) {
    const Moment m = splitDays(days);
    const QDate d = m.date;
    switch (unit) {
    case DateUnit::Year:
        return daycount::fromDate(QDate(d.year() + (d.month() >= 7 ? 1 : 0), 1, 1));
    case DateUnit::Quarter: {
        const QDate first(d.year(), (d.month() - 1) / 3 * 3 + 1, 1);
        // The first of the quarter plus one month and 15 days is the 16th of the second month: 16
        // August for the third quarter. From that day on the result is the next quarter's first
        // day.
        const QDate turn = first.addMonths(1).addDays(15);
        return daycount::fromDate(d >= turn ? first.addMonths(3) : first);
    }
    case DateUnit::Month: {
        const QDate first(d.year(), d.month(), 1);
        return daycount::fromDate(d.day() >= 16 ? first.addMonths(1) : first);
    }
    case DateUnit::Day:
        return daycount::fromDate(m.ms >= kMsPerDay / 2 ? d.addDays(1) : d);
    case DateUnit::Hour:
        // Adds half an hour and cuts. 23:45 reaches a full 86400000 ms, which joinDays turns into
        // midnight of the next day.
        return joinDays(d, (m.ms + 1800000) / 3600000 * 3600000);
    case DateUnit::Minute:
        return joinDays(d, (m.ms + 30000) / 60000 * 60000);
    }
    return days;
}

// ---------------------------------------------------------------------------------------------
// One call of a registered function: its arguments read with Oracle's conversions, its result.

class Call {
public:
    // Holds SQLite's pointers without owning them, so a Call must not outlive the callback. The
    // user data is the name that registerFunctions passed along.
    Call(sqlite3_context* context, int argc, sqlite3_value** argv)
        : context_(context), argc_(argc), argv_(argv),
          name_(static_cast<const char*>(sqlite3_user_data(context))) {}

    int count() const { return argc_; }
    int type(int i) const { return sqlite3_value_type(argv_[i]); }
    // Also how a date is recognised, since dates arrive as numeric day counts.
    bool isNumeric(int i) const { return type(i) == SQLITE_INTEGER || type(i) == SQLITE_FLOAT; }

    // NULL, or the empty text that Oracle takes for NULL.
    bool isNull(int i) const {
        // Handlers test this before dereferencing text(): an argument that passes here yields a
        // value there.
        const int t = type(i);
        return t == SQLITE_NULL ||
               ((t == SQLITE_TEXT || t == SQLITE_BLOB) && sqlite3_value_bytes(argv_[i]) == 0);
    }

    // The argument as text (a number as Oracle writes it); nothing for NULL or ''.
    std::optional<QString> text(int i) const {
        switch (type(i)) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_INTEGER:
            return QString::number(sqlite3_value_int64(argv_[i]));
        case SQLITE_FLOAT:
            // Goes through Decimal, so 0.5 becomes ".5" as on Oracle and not SQLite's "0.5".
            return Decimal::fromDouble(sqlite3_value_double(argv_[i])).text();
        default: {
            // The text is fetched before its length because sqlite3_value_text may convert the
            // value, and the byte count must describe the converted form.
            const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(argv_[i]));
            const int bytes = sqlite3_value_bytes(argv_[i]);
            if (bytes == 0)
                return std::nullopt;
            return QString::fromUtf8(data, bytes);
        }
        }
    }

    // The argument as a number. Returns false, with ORA-01722 reported, for text that is no number.
    bool number(int i, std::optional<Number>& out) {
        // Three outcomes: true with a value, true with nothing for NULL or '', and false once an
        // error has been set. A caller that needs a value must check both the return and the
        // optional.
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
            out = parseNumber(*t);
            if (!out)
                fail(QStringLiteral("ORA-01722: número inválido: '%1'").arg(*t));
            return out.has_value();
        }
        }
    }

    // A whole number, truncated toward zero as Oracle does for positions and counts.
    bool integer(int i, std::optional<qint64>& out) {
        out.reset();
        std::optional<Number> n;
        if (!number(i, n))
            return false;
        if (n) {
            // Doubles beyond the 64-bit range are pinned to its ends, because the plain cast would
            // be undefined there. In range the cast itself drops the fraction: -2.7 gives -2.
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
        out.reset();
        // Numbers are taken as day counts without a check. Text goes through the default format
        // and may end early, so "05/03/2026" means midnight of that day.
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

    // Puts the registered name in front of the message. SQLite copies the text, so the local
    // buffer may go. The handler must return afterwards instead of setting a result over the
    // error.
    void fail(const QString& message) {
        const QByteArray utf8 = QByteArray(name_) + ": " + message.toUtf8();
        sqlite3_result_error(context_, utf8.constData(), int(utf8.size()));
    }

    void returnNull() { sqlite3_result_null(context_); }

    // Hands the argument back with its type unchanged, so a date stays a REAL; an empty text comes
    // out as NULL.
    void returnArgument(int i) {
        if (isNull(i))
            sqlite3_result_null(context_);
        else
            sqlite3_result_value(context_, argv_[i]);
    }

    void returnInteger(qint64 value) { sqlite3_result_int64(context_, value); }

    // A whole number that fits in 64 bits comes back as an integer, anything else as a REAL.
    void returnNumber(double value) {
        // Infinity and NaN, such as an overflowing power, become an error instead of a stored
        // value.
        if (!std::isfinite(value))
            fail(QStringLiteral("resultado fora do intervalo numérico"));
        else if (value == std::trunc(value) && value >= -kInt64Limit && value < kInt64Limit)
            sqlite3_result_int64(context_, qint64(value));
        else
            sqlite3_result_double(context_, value);
    }

    void returnNumber(const Number& n) {
        if (n.isInt)
            returnInteger(n.i);
        else
            returnNumber(n.d);
    }

    // Prefers the exact integer. Otherwise the digits turn into a double only here, as the last
    // step, so no binary error enters before.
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
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed
        // on return.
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
    // isNull counts '' as NULL, so nvl('', 'x') gives 'x'.
    Call call(context, argc, argv);
    call.returnArgument(call.isNull(0) ? 1 : 0);
}

void sqlNvl2(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    call.returnArgument(call.isNull(0) ? 2 : 1);
}

// Values compare as numbers when the deciding argument is a number, otherwise as text (binary, as
// Oracle's default sort).
void sqlDecode(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // Walks the search/result pairs in order and returns the result of the first match. Two NULLs
    // match each other here, unlike with '='.
    Call call(context, argc, argv);
    // Registered for any argument count, so the minimum is checked here and not by SQLite.
    if (argc < 3) {
        call.fail(QStringLiteral("são precisos ao menos 3 argumentos"));
        return;
    }
    // Oracle converts the expression and every search to the type of the first search.
    const bool numeric = call.isNull(1) ? call.isNumeric(0) : call.isNumeric(1);
    const bool exprNull = call.isNull(0);
    std::optional<Number> exprNumber;
    std::optional<QByteArray> exprText;
    // decode(x, 1, 'a', 2, 'b', 'c') has 6 arguments: 5 / 2 = 2 pairs, and the odd one left over
    // is the default at index 5.
    const int pairs = (argc - 1) / 2;
    for (int p = 0; p < pairs; ++p) {
        const int search = 1 + 2 * p;
        // With one side NULL the pair cannot match and is skipped. This also guarantees that the
        // conversions below find a value to dereference.
        if (exprNull || call.isNull(search)) {
            if (exprNull && call.isNull(search)) {
                call.returnArgument(search + 1);
                return;
            }
            continue;
        }
        bool equal = false;
        if (numeric) {
            std::optional<Number> candidate;
            // The expression is converted once, at the first pair that needs it, and reused. Text
            // that is no number ends the call with the error already reported, even if a later
            // pair might have matched.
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
    // An odd count behind the expression means that a default is present; without one the result
    // is NULL.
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
    // One NULL makes the whole result NULL. It also clears the way for dereferencing text() and
    // the numeric values below.
    for (int i = 0; i < argc; ++i) {
        if (call.isNull(i)) {
            call.returnNull();
            return;
        }
    }
    int best = 0;
    if (call.isNumeric(0)) {
        std::optional<Number> bestValue;
        call.number(0, bestValue);
        for (int i = 1; i < argc; ++i) {
            std::optional<Number> value;
            if (!call.number(i, value))
                return;
            const int order = compare(*value, *bestValue);
            // Strict comparison: on a tie the earlier argument stays the winner.
            if (greatest ? order > 0 : order < 0) {
                best = i;
                bestValue = value;
            }
        }
        // A numeric winner is returned as given. A text winner such as '10' beside a numeric first
        // argument comes back as the number 10.
        if (call.isNumeric(best))
            call.returnArgument(best);
        else
            call.returnNumber(*bestValue);
        return;
    }
    // QByteArray compares byte by byte, so 'Z' sorts before 'a' and '10' before '9'.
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
    // Chooses between three readings: a date with a unit name, a lone REAL under trunc, and a
    // number with a count of places. The type of the second argument and its text decide, as
    // SQLite has no date type to ask.
    Call call(context, argc, argv);
    if (call.isNull(0) || (argc == 2 && call.isNull(1))) {
        call.returnNull();
        return;
    }
    qint64 places = 0;
    if (argc == 2) {
        // Text that reads as a number, such as '2', is a count of places; other text must name a
        // date unit.
        if (call.type(1) == SQLITE_TEXT && !parseNumber(*call.text(1))) {
            const QString format = *call.text(1);
            const std::optional<DateUnit> unit = dateUnit(format);
            if (!unit) {
                call.fail(QStringLiteral("formato de data '%1' inválido").arg(format));
                return;
            }
            std::optional<double> date;
            // The first argument was checked for NULL above, so a successful read holds a date.
            if (call.date(0, date))
                call.returnDate(truncate ? truncateDate(*date, *unit) : roundDate(*date, *unit));
            return;
        }
        std::optional<qint64> given;
        if (!call.integer(1, given))
            return;
        // Keeps the cast to int and the sum point + places in roundTo from overflowing; a double
        // has no digits that far from the point.
        places = std::clamp<qint64>(*given, -1000, 1000);
    } else if (truncate && call.type(0) == SQLITE_FLOAT) {
        // A REAL may be a date, and trunc(date) is midnight of that day, still a date.
        call.returnDate(std::trunc(sqlite3_value_double(argv[0])) + 0.0);
        return;
    }
    std::optional<Number> n;
    if (!call.number(0, n))
        return;
    // A whole number has no decimals to cut, so it skips the Decimal trip. Negative places do go
    // on: round(1250, -2) has digits 125 and point 4, keeps two digits, rounds up on the 5 and
    // gives 1300.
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
    // On false the call already has its result, NULL or an error, so the caller just returns. On
    // true the vector has one entry per argument, in order.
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
    if (b.sign() == 0) {
        call.returnNumber(a);
        return;
    }
    if (a.isInt && b.isInt) {
        // Dividing the smallest qint64 by -1 overflows, so that divisor is answered directly; its
        // remainder is 0 for any integer.
        call.returnInteger(b.i == -1 ? 0 : a.i % b.i);
        return;
    }
    const Decimal da = a.decimal();
    const Decimal db = b.decimal();
    // The larger fraction length makes both operands whole. mod(5.5, 0.2) uses scale 1: 55 % 2 =
    // 1, and fromScaled(1, 1) is 0.1.
    const int scale = std::max(da.fractionLength(), db.fractionLength());
    const std::optional<qint64> sa = da.scaled(scale);
    const std::optional<qint64> sb = db.scaled(scale);
    // Scaled values stay below 10^18, and the divisor is not zero because b was tested above.
    // Operands that need more digits go through fmod.
    if (sa && sb)
        call.returnDecimal(Decimal::fromScaled(*sa % *sb, scale));
    else
        call.returnNumber(std::fmod(a.toDouble(), b.toDouble()));
}

// Runs op on the single argument once it is known to be a number. op must set the result itself;
// for NULL or an error it is not called.
template <typename Op> void unaryNumber(sqlite3_context* context, int argc, sqlite3_value** argv, Op op) {
    Call call(context, argc, argv);
    std::vector<Number> n;
    if (numbers(call, n))
        op(call, n[0]);
}

void sqlCeil(sqlite3_context* context, int argc, sqlite3_value** argv) {
    unaryNumber(context, argc, argv, [](Call& call, const Number& n) {
        // Integers are their own ceiling. Sending them through a double would change large ones.
        if (n.isInt)
            call.returnInteger(n.i);
        else
            call.returnNumber(std::ceil(n.d));
    });
}

void sqlFloor(sqlite3_context* context, int argc, sqlite3_value** argv) {
    unaryNumber(context, argc, argv, [](Call& call, const Number& n) {
        if (n.isInt)
            call.returnInteger(n.i);
        else
            call.returnNumber(std::floor(n.d));
    });
}

void sqlAbs(sqlite3_context* context, int argc, sqlite3_value** argv) {
    unaryNumber(context, argc, argv, [](Call& call, const Number& n) {
        // The smallest qint64 has no positive counterpart, so it goes through a double and comes
        // back as the REAL 9.223372036854775808E18.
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
    // Negative exponents seldom end in finite digits and are left to std::pow, and the upper bound
    // keeps the loop short.
    if (exponent < 0 || exponent > 64)
        return std::nullopt;
    const int scale = base.fractionLength();
    // Works on the base without its point. For power(1.1, 2) the scale is 1 and the mantissa 11;
    // the result 121 gets its point back at scale 1 * 2, which is 1.21.
    std::optional<qint64> mantissa = base.scaled(scale);
    if (!mantissa)
        return std::nullopt;
    const qint64 limit = 999999999999999999; // 18 digits
    qint64 result = 1;
    for (qint64 k = 0; k < exponent; ++k) {
        const qint64 m = *mantissa < 0 ? -*mantissa : *mantissa;
        // Testing against limit / m before multiplying keeps the product within 18 digits, so the
        // multiplication cannot overflow. A zero mantissa is excluded because it would divide by
        // zero.
        if (m != 0 && (result < 0 ? -result : result) > limit / m)
            return std::nullopt;
        result *= *mantissa;
    }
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
    // These two cases have no real result, and std::pow would return NaN or infinity for them;
    // they are reported with Oracle's error number instead.
    if (base < 0 && exponent != std::trunc(exponent)) {
        call.fail(QStringLiteral("ORA-01428: base negativa com expoente fracionário"));
        return;
    }
    if (base == 0 && exponent < 0) {
        call.fail(QStringLiteral("ORA-01428: zero elevado a expoente negativo"));
        return;
    }
    // The bound is checked before the cast to qint64, which would be undefined for a huge
    // exponent. If the exact product does not fit, std::pow below takes over.
    if (exponent == std::trunc(exponent) && std::fabs(exponent) <= 64) {
        if (const auto exact = exactPower(n[0].decimal(), qint64(exponent))) {
            call.returnDecimal(*exact);
            return;
        }
    }
    call.returnNumber(std::pow(base, exponent));
}

// ---------------------------------------------------------------------------------------------
// to_char, to_number, to_date

void sqlToChar(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // The format decides how the first argument is read: a format with a date element makes it a
    // date, any other a number. Text arguments are converted accordingly and can fail with an
    // error.
    Call call(context, argc, argv);
    if (call.isNull(0) || (argc >= 2 && call.isNull(1))) {
        call.returnNull();
        return;
    }
    if (argc == 1) {
        // Text without a format passes through untouched; numbers are written in Oracle's way, so
        // 0.5 gives ".5".
        if (call.type(0) == SQLITE_TEXT)
            call.returnArgument(0);
        else
            call.returnText(*call.text(0));
        return;
    }
    const QString format = *call.text(1);
    QString error;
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
    // Decimal mark, then group separator: the characters that D and G show when no third argument
    // replaces them.
    QString nls = QStringLiteral(".,");
    if (argc == 3) {
        // Reached for number formats alone; with a date format the third argument is not read.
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
    // NULL was ruled out at the top, so a successful read holds a value to dereference.
    if (call.number(0, n))
        call.returnText(formatDecimal(n->decimal(), *parsed, nls[0], nls[1]));
}

void sqlToNumber(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    std::optional<Number> n;
    // Text and numbers share this path: '12' comes back as an integer, '12.5' as a REAL, and text
    // that is no number as an error.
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
    // An empty format stands for the default one, which parseDate fills in. A format given as NULL
    // or '' has already returned NULL above.
    const QString format = argc >= 2 ? *call.text(1) : QString();
    QString text;
    // A REAL counts as a date with or without a format. An integer does so only without one, since
    // an integer beside a format is taken as written digits.
    if (call.type(0) == SQLITE_FLOAT || (call.type(0) == SQLITE_INTEGER && argc == 1)) {
        // Already a date; with a format it keeps what the format shows (to_date(d, 'DD/MM/YYYY') is
        // midnight of that day), as Oracle's trip through text does.
        const double days = sqlite3_value_double(argv[0]);
        if (argc == 1) {
            call.returnDate(days);
            return;
        }
        QString error;
        // The date is written and read back with the same format. Fields the format lacks take
        // parseDate's defaults, so a format without a year yields the current one.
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
    return QString::fromStdU32String(chars);
}

void pad(sqlite3_context* context, int argc, sqlite3_value** argv, bool left) {
    // Pads to the target length by repeating the filler, or cuts the text when it is longer:
    // lpad('7', 3, 'ab') gives 'ab7' and rpad('7', 4, 'ab') gives '7aba'.
    Call call(context, argc, argv);
    const std::optional<QString> text = call.text(0);
    std::optional<qint64> length;
    if (!call.integer(1, length))
        return;
    const std::optional<QString> filler =
        argc == 3 ? call.text(2) : std::optional<QString>(QStringLiteral(" "));
    // text() yields nothing for an empty filler, so it ends here as NULL. The padding loop depends
    // on this: an empty filler would keep it running for ever.
    if (!text || !length || !filler || *length <= 0) {
        call.returnNull();
        return;
    }
    // The length comes from the SQL statement, so it is limited before memory is allocated for it.
    if (*length > kMaxTextLength) {
        call.fail(QStringLiteral("comprimento %1 acima do máximo de %2").arg(*length).arg(kMaxTextLength));
        return;
    }
    const std::u32string chars = text->toStdU32String();
    const std::size_t target = std::size_t(*length);
    // Text that is too long loses its end for lpad as well as for rpad.
    if (chars.size() >= target) {
        call.returnText(fromChars(chars.substr(0, target)));
        return;
    }
    const std::u32string fill = filler->toStdU32String();
    std::u32string padding;
    // Appends whole fillers until there are enough characters; the resize then cuts the last one
    // to measure.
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
    // Defaults when the arguments are left out: search from the first character for the first
    // occurrence.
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
        // Positions in SQL start at 1 and in the string at 0. A start beyond the text is pulled
        // back to its end, where find returns nothing and the result is 0.
        std::size_t from = std::size_t(std::min(*start - 1, length));
        // Moving on by one character and not by the length of the match lets matches overlap: the
        // second 'aa' in 'aaa' is at position 2.
        for (std::size_t at; (at = s.find(sub, from)) != std::u32string::npos; from = at + 1) {
            if (++found == *occurrence) {
                call.returnInteger(qint64(at) + 1);
                return;
            }
        }
    } else if (*start < 0 && length + *start >= 0) {
        // -1 is the last character. For instr('banana', 'a', -1, 2) the scan starts at index 5 and
        // finds index 5, then index 3, so the result is 4.
        qint64 from = length + *start;
        while (from >= 0) {
            const std::size_t at = s.rfind(sub, std::size_t(from));
            if (at == std::u32string::npos)
                break;
            if (++found == *occurrence) {
                call.returnInteger(qint64(at) + 1);
                return;
            }
            from = qint64(at) - 1;
        }
    }
    // Not found, too few occurrences, a start of 0, or a negative start before the beginning of
    // the text.
    call.returnInteger(0);
}

// substr(s, start, length): start 0 is 1, a negative start counts from the end.
void sqlSubstr(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    std::optional<qint64> start;
    // Stands for "to the end of the text"; min(count, length) below brings it into range.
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
    qint64 first = *start == 0 ? 1 : *start;
    // Adding length + 1 turns a negative start into a position: -2 in 'abcdef' becomes 5, so the
    // result is 'ef'.
    if (first < 0)
        first += length + 1;
    // A start outside the text gives NULL and not an empty text, which also keeps substr below
    // from throwing.
    if (first < 1 || first > length) {
        call.returnNull();
        return;
    }
    call.returnText(fromChars(s.substr(std::size_t(first - 1), std::size_t(std::min(*count, length)))));
}

void sqlLength(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    // A BLOB is measured in bytes; decoding it as text could give a different count.
    if (call.type(0) == SQLITE_BLOB && !call.isNull(0)) {
        call.returnInteger(sqlite3_value_bytes(argv[0]));
        return;
    }
    const std::optional<QString> text = call.text(0);
    // Counts code points, so a character that takes two UTF-16 units in a QString still counts as
    // one.
    if (text)
        call.returnInteger(qint64(text->toStdU32String().size()));
    else
        call.returnNull();
}

void sqlUpper(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Call call(context, argc, argv);
    const std::optional<QString> text = call.text(0);
    // QString changes the case of letters beyond ASCII too, such as 'ã' to 'Ã'.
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

void trimSides(sqlite3_context* context, int argc, sqlite3_value** argv, bool leading, bool trailing) {
    Call call(context, argc, argv);
    const std::optional<QString> text = call.text(0);
    // Without a second argument only the blank is removed; tabs and line ends stay.
    const std::optional<QString> set = argc == 2 ? call.text(1) : std::optional<QString>(QStringLiteral(" "));
    if (!text || !set) {
        call.returnNull();
        return;
    }
    const std::u32string s = text->toStdU32String();
    // Used as a set of characters, not as a sequence: rtrim('12100', '01') removes the zeros and
    // the 1 before them, leaving '12'.
    const std::u32string removed = set->toStdU32String();
    std::size_t begin = 0;
    std::size_t end = s.size();
    if (leading)
        while (begin < end && removed.find(s[begin]) != std::u32string::npos)
            ++begin;
    if (trailing)
        while (end > begin && removed.find(s[end - 1]) != std::u32string::npos)
            --end;
    // If the whole text was removed, begin equals end and returnText turns the empty rest into
    // NULL.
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
    // A replacement that is left out, NULL or '' has the same effect: the found text is deleted.
    const std::optional<QString> replacement = argc == 3 ? call.text(2) : std::nullopt;
    if (!text) {
        call.returnNull();
        return;
    }
    // With nothing to look for the text comes back unchanged. The match is sensitive to case, and
    // a result with nothing left is NULL.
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
    // Ten thousand years of months is more than the calendar span parseDateText accepts, and the
    // limit makes the cast to int below lossless.
    if (std::llabs(*months) > 12 * 10000) {
        call.fail(QStringLiteral("ORA-01841: %1 meses fora do intervalo de datas").arg(*months));
        return;
    }
    const Moment m = splitDays(*date);
    // Starts from the first of the month, a day that exists in every month, so the day can be
    // chosen separately. 30 April + 1 month then gives 31 May, because 30 April is a last day.
    const QDate target = QDate(m.date.year(), m.date.month(), 1).addMonths(int(*months));
    // The last day of a month goes to the last day of the target month, as does a day the target
    // month lacks (31 January + 1 month is 28 or 29 February).
    const int day = isLastDay(m.date) ? target.daysInMonth() : std::min(m.date.day(), target.daysInMonth());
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
    const Moment m = splitDays(*date);
    // Only the day changes; the time of day is carried over.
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
    // Calendar months without regard to the day; negative when the first date is the earlier one.
    const int months = (a.date.year() - b.date.year()) * 12 + (a.date.month() - b.date.month());
    // The time of day does not count in this case, and the result is an integer.
    if (a.date.day() == b.date.day() || (isLastDay(a.date) && isLastDay(b.date))) {
        call.returnInteger(months);
        return;
    }
    // 15 March against 1 February at the same time: months is 1 and days is 14, so the result is 1
    // + 14 / 31, about 1.4516. A smaller first day makes days negative and takes part of a month
    // away.
    const double days = (a.date.day() - b.date.day()) + double(a.ms - b.ms) / daycount::kMillisecondsPerDay;
    call.returnNumber(months + days / 31.0);
}

// ---------------------------------------------------------------------------------------------

struct Registration {
    // Doubles as SQLite's user data for the call, so it must stay valid as long as the connection;
    // the string literals of kFunctions do.
    const char* name;
    int argCount; // -1: any
    SqlFunction function;
};

// SQLite tells functions apart by name and argument count, so an optional argument takes one row
// per count. A count without a row is not handled here: SQLite uses a built-in of that name and
// count if it has one, or reports an error. Handlers read argv up to the counts listed, so a new
// row needs a handler that expects it.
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

bool registerFunctions(sqlite3* db) {
    for (const Registration& r : kFunctions) {
        // to_date without a year or month takes today's, so it is not deterministic.
        const bool deterministic = std::string_view(r.name) != "to_date";
        // SQLITE_DETERMINISTIC lets SQLite compute a call with constant arguments once and use the
        // function in places such as indexes on expressions, which is valid only if equal
        // arguments give equal results.
        const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
        // The name is passed a second time as user data, where Call picks it up for error
        // messages. The first failure stops the loop, and functions registered before it stay on
        // the connection.
        if (sqlite3_create_function_v2(db, r.name, r.argCount, flags, const_cast<char*>(r.name), r.function,
                                       nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
    }
    return true;
}

QString formatNumber(double value, const QString& format, const QString& nlsNumericCharacters) {
    return formatNumber(value, format, nlsNumericCharacters, nullptr);
}

QString formatNumber(double value, const QString& format, const QString& nlsNumericCharacters,
                     QString* error) {
    // Shares parser and formatter with to_char. An invalid format gives an empty text, and the
    // reason goes to *error when it is not null.
    const auto parsed = parseNumberFormat(format, error);
    if (!parsed)
        return {};
    // The first character is the decimal mark and the second the group separator; a missing one
    // falls back to '.' or ','.
    const QChar decimalChar = nlsNumericCharacters.size() > 0 ? nlsNumericCharacters[0] : QChar(u'.');
    const QChar groupChar = nlsNumericCharacters.size() > 1 ? nlsNumericCharacters[1] : QChar(u',');
    return formatDecimal(Decimal::fromDouble(value), *parsed, decimalChar, groupChar);
}

QString formatDate(double dayCount, const QString& format) {
    return formatDate(dayCount, format, nullptr);
}

QString formatDate(double dayCount, const QString& format, QString* error) {
    qsizetype badAt = 0;
    // Strict mode, so that an unknown letter is reported with the rest of the format from that
    // point on instead of being dropped.
    const auto tokens = tokenizeDateFormat(format, false, &badAt);
    if (!tokens) {
        if (error)
            *error =
                QStringLiteral("formato de data '%1' não reconhecido em '%2'").arg(format, format.mid(badAt));
        return {};
    }
    return formatDateTokens(splitDays(dayCount), *tokens);
}

bool isDateFormat(const QString& format) {
    // A lenient scan skips what it does not know and has no failing path, so tokens can be
    // dereferenced. FM is ignored because number formats use it too: FM990D00 has no date element,
    // FM followed by DD has one.
    const auto tokens = tokenizeDateFormat(format, true);
    for (const DateToken& t : *tokens)
        if (t.kind == DateToken::Kind::Element && t.element != DateElement::FillMode)
            return true;
    return false;
}

QString numberText(double value) {
    return Decimal::fromDouble(value).text();
}

std::optional<double> parseDate(const QString& text, const QString& format, QString* error) {
    // An empty format means the default; the error messages then name the format actually used.
    const QString effective = format.isEmpty() ? kDefaultDateFormat : format;
    qsizetype badAt = 0;
    // parseDateText splits the format again. This first pass exists to tell a bad format from bad
    // text and to say where the format fails.
    if (!tokenizeDateFormat(effective, false, &badAt)) {
        if (error)
            *error = QStringLiteral("formato de data '%1' não reconhecido em '%2'")
                         .arg(effective, effective.mid(badAt));
        return std::nullopt;
    }
    const std::optional<double> days = parseDateText(text, effective);
    if (!days && error)
        *error = QStringLiteral("texto '%1' não é uma data no formato '%2'").arg(text, effective);
    return days;
}

} // namespace oracle
