#include "reading_fields.h"

#include "database_error.h"

namespace {

QStringView withoutBlanks(const QString& field) {
    QStringView view(field);
    while (!view.isEmpty() && view.front() == u' ')
        view = view.mid(1);
    while (!view.isEmpty() && view.back() == u' ')
        view.chop(1);
    return view;
}

bool allDigits(QStringView text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

DatabaseError notANumber(const QString& field, const char* what) {
    return DatabaseError(DatabaseError::Category::Conversion,
                         QStringLiteral("'%1' não é um número válido (%2)").arg(field, QLatin1String(what)));
}

} // namespace

ReadingFields ReadingFields::cut(const QString& reading) {
    ReadingFields fields;
    fields.text = reading;
    fields.product = reading.left(9);
    fields.serial = reading.mid(9, 10);
    fields.pieces = reading.mid(22, 2);
    fields.weight = reading.mid(25);
    fields.weight.remove(u'g');
    return fields;
}

std::optional<qint64> wholeNumber(const QString& field) {
    const QStringView digits = withoutBlanks(field);
    if (!allDigits(digits) || digits.size() > 18)
        return std::nullopt;
    return digits.toLongLong();
}

std::optional<double> decimalNumber(const QString& field) {
    QStringView number = withoutBlanks(field);
    QStringView unsignedPart = number;
    if (!unsignedPart.isEmpty() && (unsignedPart.front() == u'-' || unsignedPart.front() == u'+'))
        unsignedPart = unsignedPart.mid(1);
    const qsizetype point = unsignedPart.indexOf(u'.');
    const QStringView whole = point < 0 ? unsignedPart : unsignedPart.left(point);
    const QStringView fraction = point < 0 ? QStringView() : unsignedPart.mid(point + 1);
    if (!allDigits(whole) || (point >= 0 && !allDigits(fraction)))
        return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

qint64 requireWholeNumber(const QString& field, const char* what) {
    if (const std::optional<qint64> n = wholeNumber(field))
        return *n;
    throw notANumber(field, what);
}

double requireDecimalNumber(const QString& field, const char* what) {
    if (const std::optional<double> n = decimalNumber(field))
        return *n;
    throw notANumber(field, what);
}
