#pragma once

#include <QString>
#include <optional>

// A reading cut into its fields (positions are 1-based):
//   1-9 product code, 10-19 pre-label serial, 20-22 codes the station does not read,
//   23-24 pieces, 25 not read, 26 to the end the weight in grams followed by "g".
// Cutting never fails; each field is checked where the cycle uses it.
struct ReadingFields {
    QString text;    // the whole reading
    QString product; // as sent, with its leading zeros
    QString serial;  // the pre-label serial, ten characters
    QString pieces;
    QString weight; // grams, without the "g"

    static ReadingFields cut(const QString& reading);
};

// Number fields. Blanks around the digits are allowed (a blank field is no number); anything
// else inside, a sign on a count, a NUL byte, "nan" or an exponent, is not a number.
std::optional<qint64> wholeNumber(const QString& field);
// The weight: digits with an optional sign and one decimal point ("12500", "12500.5", "-3").
std::optional<double> decimalNumber(const QString& field);

// The same, for a field the box cannot do without: a field that is not a number is a failure of
// the cycle (a DatabaseError of the conversion kind), as an unreadable reading ends it.
qint64 requireWholeNumber(const QString& field, const char* what);
double requireDecimalNumber(const QString& field, const char* what);
