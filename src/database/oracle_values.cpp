/*
 * Converts numbers and dates to and from text by Oracle-style formats, and compares, truncates and
 * rounds them. Each format is parsed first, into a NumberFormat or a list of date tokens, and the
 * formatters and the date reader then walk that result, so a bad format is reported before any
 * output is built. Dates travel as a double counting days, which splitDays turns into a calendar
 * date plus milliseconds and joinDays turns back. The functions in the outer namespace wrap the
 * detail ones and fill in error messages and default characters. Failures come back as an empty
 * optional or an empty string.
 */
#include "oracle_values.h"
#include "oracle_values_detail.h"

#include "day_count.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace oracle::detail {
namespace {

// Integer copy of the constant, because the % in splitDays needs integer operands.
constexpr qint64 kMsPerDay = qint64(daycount::kMillisecondsPerDay);

// Orders an integer against a double without converting the integer to double, which would lose
// low digits above 2^53 and make different values look equal. The result is negative, zero or
// positive, as seen from i.
int compareIntDouble(qint64 i, double d) {
    // Both range checks must come before the cast below, since converting a double that does not
    // fit in qint64 is undefined behaviour.
    if (d >= kInt64Limit)
        return -1;
    if (d < -kInt64Limit)
        return 1;
    const double whole = std::trunc(d);
    const qint64 w = qint64(whole);
    if (i != w)
        return i < w ? -1 : 1;
    // With equal whole parts the fraction decides. For 2 against 2.5 it is 0.5, so the integer is
    // smaller; for -2 against -2.5 truncation gives -2 and the fraction is -0.5, so the integer is
    // larger.
    const double fraction = d - whole;
    return fraction > 0 ? -1 : fraction < 0 ? 1 : 0;
}

} // namespace

// Two integers compare exactly and two doubles compare directly; the mixed case goes through
// compareIntDouble.
int compare(const Number& a, const Number& b) {
    if (a.isInt && b.isInt)
        return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    if (!a.isInt && !b.isInt)
        return a.d < b.d ? -1 : a.d > b.d ? 1 : 0;
    // The helper takes the integer first, so when b is the integer the operands are swapped and
    // the result negated: 2.5 against 2 asks for 2 against 2.5, gets -1 and returns 1.
    return a.isInt ? compareIntDouble(a.i, b.d) : -compareIntDouble(b.i, a.d);
}

// A number written as Oracle reads one: blanks around, an optional sign, digits with an optional
// '.', an optional exponent.
std::optional<Number> parseNumber(const QString& text) {
    // Only the space character is trimmed; a tab or line break stays in the text and makes the
    // grammar check below fail.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    // Copied to a byte string because std::from_chars works on char. A character above 0x7f cannot
    // belong to a number, so it ends the parse at once.
    std::string ascii;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0x7f)
            return std::nullopt;
        ascii += char(c);
    }
    std::size_t pos = 0;
    // Moves the given position past a run of digits and returns how many there were, which lets
    // the callers tell an empty run from a present one.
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
    std::size_t mantissaDigits = digitsAt(pos);
    // Stays true only for plain digits. A '.' or an exponent clears it, so "5" can become an
    // integer while "5.0" and "5e0" become doubles.
    bool integral = true;
    if (pos < ascii.size() && ascii[pos] == '.') {
        ++pos;
        mantissaDigits += digitsAt(pos);
        integral = false;
    }
    // Digits on either side of the point are enough, so "5." and ".5" pass while "." and a lone
    // sign do not.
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
    // Requiring the whole text to match keeps out words such as "inf" and "nan", which
    // std::from_chars would accept for a double.
    if (pos != ascii.size())
        return std::nullopt;

    // The sign is cut off because std::from_chars rejects a leading '+', and the magnitude is
    // parsed as unsigned; the sign is applied afterwards.
    const std::string unsignedText = ascii.substr(mantissaStart);
    if (integral) {
        quint64 magnitude = 0;
        const auto parsed =
            std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), magnitude);
        // Digits too many for 64 bits, or a magnitude outside the qint64 range, are not an error:
        // control falls through and the same text is read as a double.
        if (parsed.ec == std::errc()) {
            if (!negative && magnitude <= quint64(std::numeric_limits<qint64>::max()))
                return Number::ofInt(qint64(magnitude));
            // The negative range reaches one further than the positive one. For
            // -9223372036854775808 the magnitude is 2^63, and the unsigned subtraction from 0
            // wraps to the bit pattern of the smallest qint64 without signed overflow.
            if (negative && magnitude <= quint64(std::numeric_limits<qint64>::max()) + 1)
                return Number::ofInt(qint64(0 - magnitude));
        }
    }
    double value = 0;
    const auto parsed =
        std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), value);
    // A value whose exponent puts it out of the range of double, such as 1e999, is rejected
    // instead of becoming infinity.
    if (parsed.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return Number::ofDouble(negative ? -value : value);
}

// Walks the format once from left to right and records digit positions, separators and sign
// placement for formatDecimal. On failure it returns nothing and, if error is not null, writes the
// reason there.
std::optional<NumberFormat> parseNumberFormat(const QString& format, QString* error) {
    NumberFormat f;
    const QString upper = format.toUpper();
    // Returns std::nullopt so that each failing branch can set the message and leave in a single
    // statement.
    const auto invalid = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("formato numérico '%1' inválido: %2").arg(format, reason);
        return std::nullopt;
    };
    qsizetype i = 0;
    // The order is fixed: FM comes first, then a leading S, so "FMS999" is accepted and "SFM999"
    // is not.
    if (upper.startsWith(u"FM")) {
        f.fillMode = true;
        i = 2;
    }
    if (i < upper.size() && upper[i] == u'S') {
        f.sign = NumberFormat::Sign::Leading;
        ++i;
    }
    bool seenZero = false;
    for (; i < upper.size(); ++i) {
        const QChar c = upper[i];
        if (c == u'0' || c == u'9') {
            if (f.hasDecimal) {
                f.fractionElements += c;
                // Ends up as the number of decimals fill mode must keep, counted up to the last 0.
                // In "0.990" it is 3, in "0.09" it is 1, and with no 0 after the point this branch
                // never sets it.
                if (c == u'0')
                    f.fractionKeep = int(f.fractionElements.size());
            } else {
                if (c == u'0' && !seenZero) {
                    seenZero = true;
                    // Counts digit positions only, not separators: in "9,990" the first zero is at
                    // position 3. From there on formatDecimal prints leading zeros instead of
                    // blanks.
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
            // A separator needs a digit before it, so ",999" is refused.
            if (f.integerDigits == 0)
                return invalid(QStringLiteral("separador de milhar no início"));
            f.integerElements += c;
        } else if (c == u'S' && i == upper.size() - 1 && f.sign == NumberFormat::Sign::Blank) {
            f.sign = NumberFormat::Sign::Trailing;
        } else {
            return invalid(QStringLiteral("elemento '%1' não suportado").arg(format.mid(i)));
        }
    }
    // With no 0 in the integer part the mark goes past the last position, so no leading zero is
    // ever printed.
    if (!seenZero)
        f.firstZero = f.integerDigits;
    if (f.integerDigits + f.fractionElements.size() == 0)
        return invalid(QStringLiteral("sem posições de dígito"));
    return f;
}

// As on Oracle: D and G write the NLS characters while '.' and ',' are always a period and a
// comma, and a number too large for the format's integer digits prints as '#'s.
QString formatDecimal(Decimal value, const NumberFormat& f, QChar decimalChar, QChar groupChar) {
    // Rounding has to come before the integer digits are counted, because it can carry: 99.96 to
    // one decimal becomes 100.0, which no longer fits "99.9" and prints as '#'s.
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
    // Number of integer positions left over in front of the value's own digits. For 34 in "0,000"
    // it is 2, so positions 0 and 1 are padding and the digits fill positions 2 and 3, giving
    // "0,034".
    const int lead = f.integerDigits - (int(integer.size()) - extra);
    int position = 0;
    qsizetype lastDigitColumn = -1;
    for (const QChar e : f.integerElements) {
        if (e == u'0' || e == u'9') {
            if (position >= lead) {
                body += QChar::fromLatin1(integer[std::size_t(extra + position - lead)]);
                started = true;
            } else if (position >= f.firstZero) {
                body += u'0';
                started = true;
            } else {
                body += u' ';
            }
            lastDigitColumn = body.size() - 1;
            ++position;
        } else {
            // A separator ahead of the first printed digit becomes a blank, which keeps the column
            // width: 34 in "9,999" has three blanks before its digits, not a stray comma.
            body += started ? (e == u'G' ? groupChar : QChar(u',')) : QChar(u' ');
        }
    }

    std::string fraction = value.fractionDigits(int(f.fractionElements.size()));
    // Fill mode drops trailing zeros but never below the decimals marked by a 0: 0.5 gives "0.5"
    // in "FM0.09" and "0.50" in "FM0.00".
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
    // The separator is written even when fill mode has removed every decimal, so 5 in "FM999.99"
    // prints as "5.".
    if (f.hasDecimal)
        body += f.decimalIsNls ? decimalChar : QChar(u'.');
    body += QString::fromLatin1(fraction.data(), qsizetype(fraction.size()));

    // Without S and without fill mode a positive number gets a blank in the sign's place, so it is
    // as wide as a negative one and columns line up.
    QString sign;
    if (value.negative)
        sign = QStringLiteral("-");
    else if (f.sign != NumberFormat::Sign::Blank)
        sign = QStringLiteral("+");
    else if (!f.fillMode)
        sign = QStringLiteral(" ");

    // The padding is measured so that the sign can go right before the first printed character:
    // -34 in "9999" becomes two blanks and then "-34", not a '-' followed by blanks.
    qsizetype blanks = 0;
    while (blanks < body.size() && body[blanks] == u' ')
        ++blanks;
    if (f.fillMode) {
        body.remove(0, blanks);
        blanks = 0;
    }
    if (f.sign == NumberFormat::Sign::Trailing)
        return body + sign;
    return body.left(blanks) + sign + body.mid(blanks);
}

// Returns two characters, the decimal one first and the group one second, the order in which
// formatNumber indexes them. For NLS_NUMERIC_CHARACTERS = ',.' the result is ",.".
std::optional<QString> parseNlsNumericCharacters(const QString& parameter, QString* error) {
    // The back reference makes the closing quote the same as the opening one.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*NLS_NUMERIC_CHARACTERS\s*=\s*(['"])(.)(.)\1\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(parameter);
    // Equal characters or digits would make the formatted number ambiguous, so they are refused.
    // The match test comes first because the captures are empty without a match.
    if (!match.hasMatch() || match.captured(2) == match.captured(3) || match.captured(2)[0].isDigit() ||
        match.captured(3)[0].isDigit()) {
        if (error)
            *error = QStringLiteral("parâmetro NLS '%1' inválido").arg(parameter);
        return std::nullopt;
    }
    return match.captured(2) + match.captured(3);
}

// Rounds to whole milliseconds before splitting, so that a binary fraction just under a full
// second does not lose that second.
Moment splitDays(double days) {
    const qint64 ms = qRound64(days * daycount::kMillisecondsPerDay);
    qint64 whole = ms / kMsPerDay;
    qint64 rest = ms % kMsPerDay;
    // C++ division truncates towards zero, so a negative count leaves a negative remainder. For
    // -0.25 the quotient is 0 and the rest is minus six hours; the correction gives 18:00 on the
    // day before the epoch.
    if (rest < 0) {
        rest += kMsPerDay;
        --whole;
    }
    return {daycount::epoch().addDays(whole), rest};
}

// The milliseconds may equal a whole day, as roundDate relies on: the sum then lands on midnight
// of the next day.
double joinDays(const QDate& date, qint64 ms) {
    return daycount::fromDate(date) + double(ms) / daycount::kMillisecondsPerDay;
}

namespace {

const char* const kMonthNames[] = {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN",
                                   "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};
const char* const kDayNames[] = {"SEG", "TER", "QUA", "QUI", "SEX", "SAB", "DOM"}; // QDate: Monday = 1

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

// Gives a name the letter case the element has in the format, judged by its first two characters:
// "MON" gives JAN, "Mon" gives Jan and "mon" gives jan.
QString inCaseOf(const QString& name, const QString& written) {
    if (written[0].isLower())
        return name.toLower();
    if (written.size() > 1 && written[1].isLower())
        return name.left(1) + name.mid(1).toLower();
    return name;
}

} // namespace

// Splits a date format into elements, quoted text and punctuation. A letter or digit that is no
// element makes the format invalid (its position in *badAt), unless lenient, when it is skipped.
std::optional<std::vector<DateToken>> tokenizeDateFormat(const QString& format, bool lenient,
                                                         qsizetype* badAt) {
    std::vector<DateToken> tokens;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        if (c == u'"') {
            const qsizetype close = format.indexOf(u'"', i + 1);
            // An opening quote with no partner is an error at the quote's position; in lenient
            // mode scanning stops there and the tokens found so far are returned.
            if (close < 0) {
                if (lenient)
                    break;
                if (badAt)
                    *badAt = i;
                return std::nullopt;
            }
            // Literals and separators also need an element value; FillMode is only a filler there,
            // so readers must check kind first.
            tokens.push_back(
                {DateToken::Kind::Literal, DateElement::FillMode, format.mid(i + 1, close - i - 1)});
            i = close + 1;
            continue;
        }
        bool matched = false;
        for (const ElementName& e : kDateElements) {
            const QLatin1StringView name(e.name);
            if (QStringView(format).mid(i, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
                // Keeps the element as written, not its table name, because inCaseOf reads the
                // letter case from it.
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
            // Neighbouring punctuation is merged into one token. parseDateText consumes a whole
            // run of punctuation for one separator, so a second separator token right after it
            // would find nothing and fail.
            tokens.back().text += c;
        } else {
            tokens.push_back({DateToken::Kind::Separator, DateElement::FillMode, QString(c)});
        }
        ++i;
    }
    return tokens;
}

QString formatDateTokens(const Moment& m, const std::vector<DateToken>& tokens) {
    QString out;
    // FM is a switch that acts on the elements after it, until the next FM. While it is on,
    // numbers lose their leading zeros: 5 March in "FMDD/MM" gives "5/3".
    bool fillMode = false;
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
            // A twelve-hour clock has no hour 0, so 0 and 12 both print as 12, and 13 prints as
            // 01.
            out += number(m.hour() % 12 == 0 ? 12 : m.hour() % 12, 2);
            break;
        case DateElement::Minute:
            out += number(m.minute(), 2);
            break;
        case DateElement::Second:
            out += number(m.second(), 2);
            break;
        case DateElement::FillMode:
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
    const auto tokens = tokenizeDateFormat(format, false);
    if (!tokens)
        return std::nullopt;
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
    if (begin == end)
        return std::nullopt;
    // A view into text without the outer blanks; i is the reading position in it, shared by the
    // two lambdas and the token loop.
    const QStringView s = QStringView(text).mid(begin, end - begin);
    qsizetype i = 0;

    // Reads at most maxDigits, which lets "20240131" split correctly under "YYYYMMDD". It fails
    // when no digit is found, but fewer digits than the maximum are fine.
    const auto readDigits = [&](int maxDigits, int& value) {
        const qsizetype start = i;
        value = 0;
        // isDigit also accepts digits of other scripts, for which subtracting '0' would give a
        // wrong value, hence the ASCII limit.
        while (i < s.size() && i - start < maxDigits && s[i].isDigit() && s[i].unicode() < 128) {
            value = value * 10 + (s[i].unicode() - u'0');
            ++i;
        }
        return i > start;
    };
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
        // With the default format, "31/12" sets day and month and stops here, giving midnight on
        // 31 December of the current year.
        if (i >= s.size())
            break;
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
            year = today.year() / 100 * 100 + value;
            break;
        // With today in 2024, 49 gives 2049 and 50 gives 1950; with today in 2060, 49 gives
        // 2149... and 50 gives 2050.
        case DateElement::YearRr: {
            ok = readDigits(2, value);
            // RR: 00-49 and 50-99 fall in the century that keeps the year nearest to today.
            const int century = today.year() / 100 * 100;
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
            ok = readName(kDayNames, 7, value);
            break;
        case DateElement::Hour24:
            ok = readDigits(2, hour);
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
        if (!ok)
            return std::nullopt;
    }
    // Text left over after the last token is an error, so a time after the date does not pass
    // under "DD/MM/YYYY".
    if (i < s.size())
        return std::nullopt;
    if (twelveHour) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        hour %= 12; // without AM/PM the hour is before noon
    }
    // Ranges are checked after the loop because fields may come in any order: in "DD/MM/YYYY" the
    // day is read before the month and year that decide whether it exists.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Built on day 1, which exists in every month, so that daysInMonth can validate the day before
    // it is added.
    const QDate date(year, month, 1);
    if (day < 1 || day > date.daysInMonth())
        return std::nullopt;
    return joinDays(date.addDays(day - 1), ((hour * 60 + minute) * 60 + second) * 1000LL);
}

// Maps a truncation or rounding format to its unit, ignoring case and outer blanks. The whole text
// must equal one of the names; anything else gives an empty result.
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

double truncateDate(double days, DateUnit unit) {
    const Moment m = splitDays(days);
    const QDate d = m.date;
    switch (unit) {
    case DateUnit::Year:
        return daycount::fromDate(QDate(d.year(), 1, 1));
    case DateUnit::Quarter:
        // Integer division finds the first month of the quarter: for August, (8 - 1) / 3 * 3 + 1
        // is 7.
        return daycount::fromDate(QDate(d.year(), (d.month() - 1) / 3 * 3 + 1, 1));
    case DateUnit::Month:
        return daycount::fromDate(QDate(d.year(), d.month(), 1));
    case DateUnit::Day:
        return daycount::fromDate(d);
    case DateUnit::Hour:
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
        // For the second quarter, 1 April plus one month and 15 days is 16 May; from that day on
        // the date rounds to 1 July.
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
        // Adding half a unit before the truncating division rounds to the nearest hour. From 23:30
        // on this yields a full day of milliseconds, which joinDays carries into the next date.
        return joinDays(d, (m.ms + 1800000) / 3600000 * 3600000);
    case DateUnit::Minute:
        return joinDays(d, (m.ms + 30000) / 60000 * 60000);
    }
    return days;
}

} // namespace oracle::detail

namespace oracle {

using namespace detail;

QString formatNumber(double value, const QString& format, const QString& nlsNumericCharacters) {
    return formatNumber(value, format, nlsNumericCharacters, nullptr);
}

QString formatNumber(double value, const QString& format, const QString& nlsNumericCharacters,
                     QString* error) {
    const auto parsed = parseNumberFormat(format, error);
    if (!parsed)
        return {};
    // Each character falls back on its own, so an empty string gives '.' and ','.
    const QChar decimalChar = nlsNumericCharacters.size() > 0 ? nlsNumericCharacters[0] : QChar(u'.');
    const QChar groupChar = nlsNumericCharacters.size() > 1 ? nlsNumericCharacters[1] : QChar(u',');
    return formatDecimal(Decimal::fromDouble(value), *parsed, decimalChar, groupChar);
}

QString formatDate(double dayCount, const QString& format) {
    return formatDate(dayCount, format, nullptr);
}

QString formatDate(double dayCount, const QString& format, QString* error) {
    qsizetype badAt = 0;
    const auto tokens = tokenizeDateFormat(format, false, &badAt);
    if (!tokens) {
        // Quotes the format from the first position that could not be read, which points at the
        // offending part.
        if (error)
            *error =
                QStringLiteral("formato de data '%1' não reconhecido em '%2'").arg(format, format.mid(badAt));
        return {};
    }
    return formatDateTokens(splitDays(dayCount), *tokens);
}

bool isDateFormat(const QString& format) {
    // Lenient mode never returns an empty optional, so the result can be dereferenced without a
    // check.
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
    const QString effective = format.isEmpty() ? kDefaultDateFormat : format;
    qsizetype badAt = 0;
    // The format is checked on its own first, so that an empty result from parseDateText can only
    // mean that the text does not fit, and the two cases get different messages.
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
