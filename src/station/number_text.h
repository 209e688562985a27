#pragma once

#include "database_error.h"

#include <QString>

// Reading fields that must be numbers ("00001001", " 12"): anything else is a conversion failure,
// which ends the cycle through its failure guard.
inline DatabaseError notANumber(const QString& text, const char* what) {
    return DatabaseError(DatabaseError::Category::Conversion,
                         QStringLiteral("'%1' não é um número válido (%2)").arg(text, QLatin1String(what)));
}

inline qint64 requireInteger(const QString& text, const char* what) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw notANumber(text, what);
    return n;
}

inline double requireNumber(const QString& text, const char* what) {
    bool ok = false;
    const double n = text.trimmed().toDouble(&ok);
    if (!ok)
        throw notANumber(text, what);
    return n;
}
