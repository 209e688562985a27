#pragma once

#include <QDate>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pieces behind the Oracle meanings that every engine's functions share: decimal numbers read
// from doubles, number and date formats, day counts split into days and milliseconds. For the
// engines' own function code; everything else uses oracle_values.h.
//
// Oracle computes in decimal; the engines hand us doubles. Rounding, truncation, mod and formatting
// work on the shortest decimal text of a double (the text that reads back as the same double), so
// round(2.675, 2) is 2.68 as the plant's Oracle SQL expects, not the 2.67 of the binary value.
namespace oracle::detail {

constexpr double kInt64Limit = 9223372036854775808.0; // 2^63
constexpr qint64 kMaxTextLength = 32767;              // the longest VARCHAR2 of PL/SQL

// ---------------------------------------------------------------------------------------------
// Decimal numbers

struct Decimal {
    bool negative = false;
    std::string digits; // significant digits without leading or trailing zeros; empty for zero
    int point = 0;      // the value is 0.<digits> × 10^point

    static Decimal fromDouble(double value) {
        Decimal d;
        if (value == 0 || !std::isfinite(value))
            return d;
        d.negative = value < 0;
        char buffer[64];
        const auto written =
            std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
        const std::string_view text(buffer, std::size_t(written.ptr - buffer));
        const std::size_t e = text.find('e');
        for (char c : text.substr(0, e))
            if (c != '.')
                d.digits += c;
        std::string_view exponent = text.substr(e + 1);
        if (!exponent.empty() && exponent.front() == '+')
            exponent.remove_prefix(1);
        int power = 0;
        std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
        d.point = power + 1;
        d.normalise();
        return d;
    }

    static Decimal fromInt(qint64 value) {
        Decimal d;
        d.negative = value < 0;
        const quint64 magnitude = d.negative ? 0 - quint64(value) : quint64(value);
        d.digits = std::to_string(magnitude);
        d.point = int(d.digits.size());
        d.normalise();
        return d;
    }

    // value × 10^-scale
    static Decimal fromScaled(qint64 value, int scale) {
        Decimal d = fromInt(value);
        if (!d.isZero())
            d.point -= scale;
        return d;
    }

    bool isZero() const { return digits.empty(); }
    int fractionLength() const { return std::max(0, int(digits.size()) - point); }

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
        const int keep = point + places;
        if (keep >= int(digits.size()))
            return;
        const bool up = !truncate && keep >= 0 && digits[std::size_t(keep)] >= '5';
        if (keep < 0) {
            digits.clear();
        } else {
            digits.resize(std::size_t(keep));
            if (up) {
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
        std::string out = digits.substr(0, std::size_t(point));
        out.resize(std::size_t(point), '0');
        return out;
    }

    // `count` digits after the decimal point.
    std::string fractionDigits(int count) const {
        std::string out;
        for (int k = 0; k < count; ++k) {
            const int index = point + k;
            out += index >= 0 && index < int(digits.size()) ? digits[std::size_t(index)] : '0';
        }
        return out;
    }

    // The value × 10^scale as a whole number, when it fits in 18 digits and scale keeps every digit.
    std::optional<qint64> scaled(int scale) const {
        if (isZero())
            return 0;
        const int length = point + scale;
        if (scale < fractionLength() || length > 18)
            return std::nullopt;
        std::string text = digits;
        text.resize(std::size_t(length), '0');
        qint64 value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return negative ? -value : value;
    }

    std::optional<qint64> toInt64() const {
        if (isZero())
            return 0;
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
        if (negative && magnitude <= quint64(std::numeric_limits<qint64>::max()) + 1)
            return qint64(0 - magnitude);
        return std::nullopt;
    }

    double toDouble() const {
        if (isZero())
            return negative ? -0.0 : 0.0;
        const std::string text = "0." + digits + "e" + std::to_string(point);
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return negative ? -value : value;
    }

    // Oracle's text of a number: no exponent, no leading zero before the point (".5", "-.25").
    QString text() const {
        if (isZero())
            return QStringLiteral("0");
        std::string out = negative ? "-" : "";
        const int fraction = fractionLength();
        out += integerDigits();
        if (fraction > 0)
            out += "." + fractionDigits(fraction);
        if (out.size() > 40) {
            // Oracle switches to scientific notation for numbers this long or this small.
            out = negative ? "-" : "";
            out += digits.substr(0, 1);
            if (digits.size() > 1)
                out += "." + digits.substr(1);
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
    bool isInt = false;
    qint64 i = 0;
    double d = 0;

    static Number ofInt(qint64 value) { return {true, value, 0}; }
    static Number ofDouble(double value) { return {false, 0, value}; }

    double toDouble() const { return isInt ? double(i) : d; }
    Decimal decimal() const { return isInt ? Decimal::fromInt(i) : Decimal::fromDouble(d); }
    int sign() const {
        const double v = toDouble();
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    }
};

int compare(const Number& a, const Number& b);
std::optional<Number> parseNumber(const QString& text);

// ---------------------------------------------------------------------------------------------
// Number formats (0 9 . , D G FM S)

struct NumberFormat {
    enum class Sign { Blank, Leading, Trailing };

    bool fillMode = false;
    Sign sign = Sign::Blank;
    QString integerElements; // '0', '9' and group elements (',' or 'G'), left to right
    bool hasDecimal = false;
    bool decimalIsNls = false; // D takes the NLS decimal character; '.' is always a period
    QString fractionElements;  // '0' and '9'
    int integerDigits = 0;
    int firstZero = 0;    // the first integer digit position written as '0'; integerDigits when none
    int fractionKeep = 0; // fraction positions up to the last '0' (kept by FM)

    // Every element takes one column, and one more is the sign's (a blank, or the S element).
    int width() const {
        return int(integerElements.size() + (hasDecimal ? 1 : 0) + fractionElements.size()) + 1;
    }
};

std::optional<NumberFormat> parseNumberFormat(const QString& format, QString* error);
QString formatDecimal(Decimal value, const NumberFormat& f, QChar decimalChar, QChar groupChar);
std::optional<QString> parseNlsNumericCharacters(const QString& parameter, QString* error);

// ---------------------------------------------------------------------------------------------
// Dates

// A day count split into its day and the milliseconds of that day. This does not go through
// QDateTime: a local QDateTime of a midnight that a daylight-saving change skips is invalid.
struct Moment {
    QDate date;
    qint64 ms = 0;

    int hour() const { return int(ms / 3600000); }
    int minute() const { return int(ms / 60000 % 60); }
    int second() const { return int(ms / 1000 % 60); }
};

Moment splitDays(double days);
double joinDays(const QDate& date, qint64 ms);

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

struct DateToken {
    enum class Kind { Element, Literal, Separator };
    Kind kind = Kind::Literal;
    DateElement element = DateElement::FillMode;
    QString text; // the element as written (its letter case matters for MON and DY), or the text to copy
};

std::optional<std::vector<DateToken>> tokenizeDateFormat(const QString& format, bool lenient,
                                                         qsizetype* badAt = nullptr);
QString formatDateTokens(const Moment& m, const std::vector<DateToken>& tokens);

extern const QString kDefaultDateFormat;

std::optional<double> parseDateText(const QString& text, const QString& format);

enum class DateUnit { Year, Quarter, Month, Day, Hour, Minute };

std::optional<DateUnit> dateUnit(const QString& format);
double truncateDate(double days, DateUnit unit);
double roundDate(double days, DateUnit unit);

} // namespace oracle::detail
