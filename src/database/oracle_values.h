#pragma once

#include <QString>

#include <optional>

// Oracle's meanings of number and date texts, the same for every engine: the formatting behind
// to_char, the reading behind to_date and a DATE column's text, and the shortest text of a number.
// Dates are day counts (see day_count.h).
namespace oracle {

// nlsNumericCharacters holds the decimal character then the group separator (".," by default).
QString formatNumber(double value, const QString& format, const QString& nlsNumericCharacters = ".,");
QString formatDate(double dayCount, const QString& format);

// True when the format holds a date element outside double quotes.
bool isDateFormat(const QString& format);

// The same formatting, with the reason in *error when the format is not understood (the result is
// then empty).
QString formatNumber(double value, const QString& format, const QString& nlsNumericCharacters,
                     QString* error);
QString formatDate(double dayCount, const QString& format, QString* error);

// Oracle's text of a number without a format (to_char(n), `||`): the shortest form, ".5" for 0.5,
// scientific notation past 40 characters.
QString numberText(double value);

// Reads a date as to_date does. An empty format means 'DD/MM/YYYY HH24:MI:SS' with the time optional.
// Returns nothing, with the reason in *error, when the text is not a date in that format.
std::optional<double> parseDate(const QString& text, const QString& format, QString* error = nullptr);

} // namespace oracle
