#include "query.h"

#include "database_error.h"
#include "oracle_dialect.h"

// --- Field ----------------------------------------------------------------------------------------

QString Field::name() const {
    return m_query->m_result.columnNames.value(m_column);
}

FieldType Field::type() const {
    return m_query->m_result.columnTypes.value(m_column, FieldType::Unknown);
}

QVariant Field::value() const {
    if (m_query->eof())
        return QVariant();
    return m_query->m_result.rows[m_query->m_row].value(m_column);
}

double Field::asFloat() const {
    const QVariant v = value();
    if (sqlvalue::isNull(v))
        return 0;
    bool ok = false;
    const double d = sqlvalue::toDouble(v, &ok);
    if (!ok)
        throw DatabaseError(
            DatabaseError::Category::Conversion,
            QStringLiteral("'%1' não é um valor numérico válido (campo %2)").arg(v.toString(), name()));
    return d;
}

qint64 Field::asInteger() const {
    const double d = asFloat();
    return qint64(d < 0 ? d - 0.5 : d + 0.5);
}

QDateTime Field::asDateTime() const {
    const QVariant v = value();
    if (sqlvalue::isNull(v))
        return QDateTime();
    bool ok = false;
    const QDateTime dt = sqlvalue::toDateTime(v, &ok);
    if (!ok)
        throw DatabaseError(
            DatabaseError::Category::Conversion,
            QStringLiteral("'%1' não é uma data válida (campo %2)").arg(v.toString(), name()));
    return dt;
}

// --- Query ----------------------------------------------------------------------------------------

Query::Query(const QString& sql, const QString& databaseName) : m_databaseName(databaseName) {
    setSql(sql);
}

void Query::setSql(const QString& text) {
    close();
    m_sql = text;
    m_params.clear();
    if (text.trimmed().isEmpty())
        return;
    for (const QString& name : dialect::parameterNames(text))
        m_params.push_back(Param{name, QVariant()});
}

Param& Query::paramByName(const QString& name) {
    for (Param& p : m_params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    throw DatabaseError(DatabaseError::Category::NotFound,
                        QStringLiteral("parâmetro '%1' não encontrado").arg(name));
}

Session& Query::session() const {
    Session* session = Session::find(m_databaseName);
    if (!session)
        throw DatabaseError(DatabaseError::Category::Connection,
                            QStringLiteral("banco de dados '%1' não encontrado").arg(m_databaseName));
    return *session;
}

ResultSet Query::run() {
    QVector<Bind> binds;
    binds.reserve(m_params.size());
    for (const Param& p : std::as_const(m_params))
        binds.push_back(Bind{p.name, p.value});
    return session().run(m_sql, binds);
}

void Query::open() {
    close();
    m_result = run();
    m_row = 0;
    m_active = true;
}

void Query::execSQL() {
    close();
    m_result = run();
}

void Query::close() {
    m_active = false;
    m_result = ResultSet();
    m_row = 0;
}

void Query::next() {
    if (m_row < m_result.rows.size())
        ++m_row;
}

QVariant Query::valueAt(int row, const QString& column) const {
    const int index = fieldIndex(column);
    if (index < 0 || row < 0 || row >= m_result.rows.size())
        return QVariant();
    return m_result.rows[row].value(index);
}

void Query::prependRowsOf(const Query& newer) {
    if (!m_active || newer.m_result.columnNames != m_result.columnNames)
        throw DatabaseError(DatabaseError::Category::Other,
                            QStringLiteral("as linhas novas não têm as colunas da consulta aberta"));
    m_result.rows = newer.m_result.rows + m_result.rows;
    m_row = 0;
}

int Query::fieldIndex(const QString& name) const {
    for (int i = 0; i < m_result.columnNames.size(); ++i)
        if (m_result.columnNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Field Query::fieldByName(const QString& name) const {
    const int index = fieldIndex(name);
    if (index < 0)
        throw DatabaseError(DatabaseError::Category::NotFound,
                            QStringLiteral("campo '%1' não encontrado").arg(name));
    return Field(this, index);
}
