#pragma once

#include "sql_value.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// Field-built layouts: a label described as records (its lines) made of fields (constants or
// columns of the layout's data query). The fields become the columns of one SELECT over the data
// query, named X<record order> (plus UNICODE for a field holding UTF-16 text as hexadecimal), and
// each row of it writes the label's lines.

// One field of a layout, with its record's order and fixed-width flag.
struct LayoutField {
    int recordOrder = 0; // ordem_registro
    QString type;        // V: a column's value, U: a column holding hexadecimal UTF-16, else constant
    QString format;      // TO_CHAR format for numbers and dates
    int width = 0;       // padding width of a fixed-width record
    QString content;     // the constant, or the data query's column name (its exact case)
    bool trim = false;   // elimina_espaco_vazio = 1
    bool fixed = false;  // the record's fixo = 1
};

// The column expression of one field; empty when a value field's column has a type that cannot
// be written (nor text, number or date). `columnType` is the type of the data query's column the
// field names (unused for constants). A UNICODE field sets `direct`.
QString MontaCampoLayout(const LayoutField& field, FieldType columnType, bool* direct);

// The final query: the select list over the data query, or the single null column LINHA when no
// field gave an expression.
QString fieldLabelQuery(const QStringList& expressions, const QString& dataSql);

// The final query's column names made unique as the label writer reads them: the second and later
// columns of a name become name_1, name_2...
QStringList uniqueColumnNames(const QStringList& names);

// Line mode: the label's lines, a record's columns joined on one line, each line trimmed of blanks
// and control characters at both ends.
QStringList fieldLabelLines(const QStringList& columns, const QVector<QVector<QString>>& rows);

// Direct output mode: every value of every row in order, without separators; a UNICODE column's
// value read as hexadecimal UTF-16.
QString fieldLabelText(const QStringList& columns, const QVector<QVector<QString>>& rows);
