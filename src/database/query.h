#pragma once

#include "session.h"
#include "sql_value.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

class Query;
namespace dialect {
struct Translation;
}

// A parameter of a query, found in its SQL text (":name"; the same name may appear several times).
struct Param {
    QString name;
    QVariant value; // invalid = Null

    void setAsString(const QString& text) { value = text; }
    void setAsFloat(double number) { value = number; }
    void setAsInteger(qint64 number) { value = qlonglong(number); }
    void setAsDateTime(const QDateTime& dateTime) { value = dateTime; }
    void clear() { value = QVariant(); }
    bool isNull() const { return sqlvalue::isNull(value); }
};

// A column of the current row of an open query.
class Field {
public:
    Field(const Query* query, int column) : m_query(query), m_column(column) {}

    QString name() const;
    FieldType type() const;
    QVariant value() const; // Null (invalid) past the last row
    bool isNull() const { return sqlvalue::isNull(value()); }
    QString asString() const { return sqlvalue::toText(value()); }
    double asFloat() const;   // Null gives 0; text that is not a number throws
    qint64 asInteger() const; // same rule
    QDateTime asDateTime() const;

private:
    const Query* m_query;
    int m_column;
};

// A query on a database session found by name ("Data_Base" unless told otherwise): SQL text in the
// Oracle dialect, named parameters, and the whole result fetched when it is opened.
class Query {
public:
    explicit Query(const QString& sql = QString(), const QString& databaseName = QStringLiteral("Data_Base"));

    void setDatabaseName(const QString& name) { m_databaseName = name; }
    const QString& databaseName() const { return m_databaseName; }

    // Replacing the text closes the query and makes its parameter list anew (values are lost).
    void setSql(const QString& text);
    void setSqlLines(const QStringList& lines) { setSql(lines.join(u'\n')); }
    const QString& sql() const { return m_sql; }

    QVector<Param>& params() { return m_params; }
    Param& paramByName(const QString& name); // throws when the text has no such parameter

    void open();    // runs the statement and keeps its rows
    void execSQL(); // runs a statement that returns no rows
    void close();

    bool isActive() const { return m_active; }
    bool isEmpty() const { return rowTotal() == 0; }
    bool eof() const { return !m_active || m_row >= rowTotal(); }
    void first() { m_row = 0; }
    void next();
    int recNo() const { return m_row; } // the current row, from 0
    void moveTo(int row) { m_row = qBound(0, row, rowTotal()); }
    QVariant valueAt(int row, const QString& column) const; // Null for a row or column that is not there
    // Puts the rows of `newer` (the same statement, asked only for what came after this result)
    // in front of this one's, for lists kept up to date without reading them whole again. It costs
    // only the new rows however long the list: from the first call on, the rows are kept packed,
    // oldest first, and read back to front.
    void prependRowsOf(const Query& newer);
    bool hasColumnsOf(const Query& other) const { return other.m_result.columnNames == m_result.columnNames; }
    int recordCount() const { return rowTotal(); }
    qint64 rowsAffected() const { return m_result.rowsAffected; }

    int fieldCount() const { return m_result.columnNames.size(); }
    Field field(int column) const { return Field(this, column); }
    Field fieldByName(const QString& name) const; // throws when there is no such column
    int fieldIndex(const QString& name) const;    // -1 when there is none

    Session& session() const; // throws when no session has the database name

private:
    friend class Field;
    ResultSet run();
    int rowTotal() const { return int(m_packedRows ? m_packed.size() : m_result.rows.size()); }
    QVariant cell(int row, int column) const; // row and column within bounds
    static QByteArray packRow(const QVector<QVariant>& row);

    QString m_databaseName;
    QString m_sql;
    std::shared_ptr<const dialect::Translation> m_translation; // of m_sql, once it has run
    QVector<Param> m_params;
    ResultSet m_result;
    int m_row = 0;
    bool m_active = false;
    // A list kept up to date (prependRowsOf) holds a day's rows: each is packed into bytes, a few
    // times smaller than a row of QVariants, oldest first so that newer rows are appended.
    bool m_packedRows = false;
    QList<QByteArray> m_packed;
};
