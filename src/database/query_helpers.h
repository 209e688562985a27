#pragma once

#include <QImage>
#include <QString>
#include <QVariant>

// Common lookups that every part of the module uses. Each call makes its own query on the session
// "Data_Base", runs it and lets it go; none keeps state between calls. A database error goes back
// to the caller unchanged unless said otherwise.

// First column of the first row of `SELECT field FROM table WHERE keyColumn = :1 [AND (condition)]`,
// or Null when there is no row. The key is bound as text.
QVariant LookupValue(const QString& table, const QString& field, const QString& keyColumn,
                     const QString& condition, const QVariant& keyValue);
// The column of the first row of VELDA.CONFIG_VELDA, or Null when the table is empty.
QVariant GetConfigValue(const QString& column);
// The next value of a sequence; any failure becomes "Sequence <name> não existe!".
double NextSequenceValue(const QString& sequenceName);
QDateTime GetServerDateTime();
QVariant GetCurrentCompany();
// "<Todas>" for a code of 0 or below, without a query; empty when the company does not exist.
QString GetCompanyName(double company);
// The current company's logo; a null image when there is none or it cannot be read.
QImage GetCompanyLogo();
QString GetCurrentUser();
void ClearInClause(int key);
// Number types go to NUMERO, dates to DATA, texts to CARACTER; anything else raises
// "Tipo de dado inválido!" before anything is written.
void AddInClauseValue(int key, const QVariant& value);
void SetLayoutUsageDate(const QString& databaseName, double layoutId);
// The host's connection parameters as "NAME=value" lines joined by CR LF; the rows read are deleted.
QString ReadHostSessionParams();

// Helpers without a database.
QString HexToText(const QByteArray& hex);
QString GetStationName();
QString GetTempFolder();
