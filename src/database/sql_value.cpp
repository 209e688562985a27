/*
 * Converts QVariant values between text, numbers and dates, and sorts them into the kinds an
 * engine can bind. Dates and numbers meet as day counts, through daycount in both directions. The
 * converters that take an ok pointer report failure there and return 0 or an invalid date; the
 * pointer may be null.
 */
#include "sql_value.h"

#include "oracle_values.h"

#include <cmath>

namespace sqlvalue {

QString toText(const QVariant& v) {
    if (isNull(v))
        return QString();
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        QString text = oracle::numberText(d);
        // numberText can leave out the zero before the point: ".5" becomes "0.5" and "-.5" becomes
        // "-0.5".
        if (text.startsWith(u'.'))
            text.prepend(u'0');
        else if (text.startsWith(u"-."))
            text.insert(1, u'0');
        return text;
    }
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    default:
        return v.toString();
    }
}

double toDouble(const QVariant& v, bool* ok) {
    if (isNull(v)) {
        if (ok)
            *ok = false;
        return 0;
    }
    if (v.typeId() == QMetaType::QDateTime) {
        if (ok)
            *ok = true;
        return daycount::fromDateTime(v.toDateTime());
    }
    if (v.typeId() == QMetaType::QString) {
        QString text = v.toString().trimmed();
        bool converted = false;
        double d = text.toDouble(&converted);
        // The point is tried first, so "12.5" is taken as it stands and "12,5" on the second try.
        // Text with both, such as "1.234,5", turns into "1.234.5" and fails.
        if (!converted) // the plant writes decimals with a comma too
            d = text.replace(u',', u'.').toDouble(&converted);
        if (ok)
            *ok = converted;
        return converted ? d : 0;
    }
    bool converted = false;
    const double d = v.toDouble(&converted);
    if (ok)
        *ok = converted;
    return d;
}

qint64 toInteger(const QVariant& v, bool* ok) {
    bool converted = false;
    const double d = toDouble(v, &converted);
    if (ok)
        *ok = converted;
    // Rounds to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    // Text goes the same way, so "2,5" also gives 3.
    return converted ? qint64(std::llround(d)) : 0;
}

QDateTime parseDateText(const QString& text) {
    const std::optional<double> days = oracle::parseDate(text, QString());
    return days ? daycount::toDateTime(*days) : QDateTime();
}

QDateTime toDateTime(const QVariant& v, bool* ok) {
    QDateTime result;
    if (isNull(v)) {
        // stays invalid
    } else if (v.typeId() == QMetaType::QDateTime) {
        result = v.toDateTime();
    } else if (v.typeId() == QMetaType::QDate) {
        result = QDateTime(v.toDate(), QTime(0, 0));
    } else if (v.typeId() == QMetaType::QString) {
        result = parseDateText(v.toString());
    } else {
        // Any other type is read as a number and taken as a day count.
        bool converted = false;
        const double d = v.toDouble(&converted);
        if (converted)
            result = daycount::toDateTime(d);
    }
    // Validity is checked once for every branch, so null, unreadable text and a failed conversion
    // are all reported alike.
    if (ok)
        *ok = result.isValid();
    return result;
}

BoundValue boundValue(const QVariant& v) {
    BoundValue bound;
    if (isNull(v))
        return bound;
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Char:
    case QMetaType::SChar:
        bound.kind = BoundValue::Kind::Integer;
        bound.integer = v.toLongLong();
        return bound;
    // Unsigned 64-bit values may not fit a qint64, so they share the range check of the doubles.
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // Below 2^53 a double holds whole numbers exactly and the cast cannot overflow: 3.0 binds
        // as integer 3, while 3.5, infinity and NaN stay Float.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
            bound.kind = BoundValue::Kind::Integer;
            bound.integer = qint64(d);
        } else {
            bound.kind = BoundValue::Kind::Float;
            bound.number = d;
        }
        return bound;
    }
    case QMetaType::QDateTime:
        bound.kind = BoundValue::Kind::DateTime;
        bound.dateTime = v.toDateTime();
        return bound;
    case QMetaType::QDate:
        bound.kind = BoundValue::Kind::DateTime;
        bound.dateTime = QDateTime(v.toDate(), QTime(0, 0));
        return bound;
    case QMetaType::QByteArray:
        bound.bytes = v.toByteArray();
        bound.kind = bound.bytes.isEmpty() ? BoundValue::Kind::Null : BoundValue::Kind::Bytes;
        return bound;
    default:
        bound.text = v.toString();
        // A QVariant holding an empty string is not null itself, so the check at the top lets it
        // through and emptiness is tested here.
        bound.kind = bound.text.isEmpty() ? BoundValue::Kind::Null : BoundValue::Kind::Text;
        return bound;
    }
}

} // namespace sqlvalue
