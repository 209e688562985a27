#pragma once

#include "day_count.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

// Types of result columns and parameters. Values travel as QVariant: invalid for Null, qlonglong,
// double, QString, QDateTime, QByteArray.
enum class FieldType { Unknown, Integer, Float, DateTime, Text, Blob };

namespace sqlvalue {

inline bool isNull(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

// Text as the station shows it: numbers in their shortest form with a decimal point, dates as
// dd/mm/yyyy hh:mm:ss.
QString toText(const QVariant& v);
double toDouble(const QVariant& v, bool* ok = nullptr);
qint64 toInteger(const QVariant& v, bool* ok = nullptr);
QDateTime toDateTime(const QVariant& v, bool* ok = nullptr);

// A text in the session's date format, read as Oracle converts it (to_date with that format: any
// punctuation between the fields, the time optional), or an invalid QDateTime.
QDateTime parseDateText(const QString& text);

// A value as an engine binds it, with the session's rules applied in one place for every engine:
// NULL for an invalid value and for an empty text or byte array (as on Oracle); a whole
// floating-point number as an integer (codes travel as doubles and must meet integer keys, and
// their indexes, exactly); a date as a date-time at midnight.
struct BoundValue {
    enum class Kind { Null, Integer, Float, DateTime, Bytes, Text };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double number = 0;
    QDateTime dateTime;
    QByteArray bytes;
    QString text;
};
BoundValue boundValue(const QVariant& v);

} // namespace sqlvalue
