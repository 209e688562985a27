#pragma once

#include <QString>

// Box numbers: the running number of VELDA_PCP.SQ_NUMERO_CAIXA in the company's pattern, followed
// by the line's factory code when the company prints it.

// A number picture: 0 is a digit always written, # a digit written only when significant, any
// other character is copied. Digits that do not fit stand before the first placeholder.
QString formatNumberPattern(qint64 value, const QString& pattern);

// A new box number for the line, on the session of `databaseName`; empty when it cannot be made
// (the running number is used up all the same), and then `failure` receives why. `factoryCode`
// receives the line's factory code when it could be read.
QString GeraNumeroCaixa(int lineId, const QString& databaseName = QStringLiteral("Data_Base"),
                        QString* factoryCode = nullptr, QString* failure = nullptr);
