/*
 * Runs SQL text with named parameters on a session looked up by name and keeps the whole result in
 * memory behind a row cursor. Setting the text lists its parameters; running it translates it for
 * the session's target and sends the bound values along. Rows are held either as variants or, once
 * newer rows have been put in front, as packed bytes, and one cell lookup reads both forms. Fields
 * store no value: they read the query's current row at each call, so they follow the cursor.
 */
#include "query.h"

#include "database_error.h"
#include "oracle_dialect.h"

#include <QDataStream>
#include <QIODevice>
#include <cstring>

// --- Packed rows ----------------------------------------------------------------------------------
//
// Per column a tag, then nothing for Null, 8 bytes for a whole or a real number, and for text (UTF-8)
// or any other value (its QDataStream form) a 4-byte length and the bytes.

namespace {

enum PackedTag : char { PackedNull, PackedInteger, PackedReal, PackedText, PackedOther };

template <typename T> void putRaw(QByteArray& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Copied rather than read through a cast pointer, since a value inside a packed row can start at
// an unaligned address.
template <typename T> T getRaw(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void putBytes(QByteArray& out, PackedTag tag, const QByteArray& bytes) {
    out.append(tag);
    putRaw(out, quint32(bytes.size()));
    out.append(bytes);
}

} // namespace

// Types are matched exactly, so an int or a date takes the QDataStream form. cell() reads this
// layout and must change with it. The text "AB" takes 7 bytes: the tag, a length of 2 and two
// letters.
QByteArray Query::packRow(const QVector<QVariant>& row) {
    QByteArray out;
    for (const QVariant& value : row) {
        if (!value.isValid()) {
            out.append(PackedNull);
        } else if (value.typeId() == QMetaType::LongLong) {
            out.append(PackedInteger);
            putRaw(out, value.toLongLong());
        } else if (value.typeId() == QMetaType::Double) {
            out.append(PackedReal);
            putRaw(out, value.toDouble());
        } else if (value.typeId() == QMetaType::QString && !value.toString().isNull()) {
            putBytes(out, PackedText, value.toString().toUtf8());
        } else {
            // A null QString lands here too: QDataStream brings it back null, while the UTF-8 form
            // would return it as merely empty.
            QByteArray bytes;
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream << value;
            putBytes(out, PackedOther, bytes);
        }
    }
    out.squeeze();
    return out;
}

QVariant Query::cell(int row, int column) const {
    if (!m_packedRows)
        return m_result.rows[row].value(column);
    // With 5 packed rows, row 0 is read from index 4.
    const QByteArray& packed = m_packed[m_packed.size() - 1 - row]; // kept oldest first
    const char* at = packed.constData();
    const char* const end = at + packed.size();
    for (int c = 0; at < end; ++c) {
        const char tag = *at++;
        qsizetype size = 0;
        if (tag == PackedInteger || tag == PackedReal) {
            size = 8;
        } else if (tag == PackedText || tag == PackedOther) {
            size = getRaw<quint32>(at);
            at += sizeof(quint32);
        }
        if (c == column) {
            switch (tag) {
            case PackedInteger:
                return qlonglong(getRaw<qint64>(at));
            case PackedReal:
                return getRaw<double>(at);
            case PackedText:
                return QString::fromUtf8(at, size);
            case PackedOther: {
                QVariant value;
                QDataStream stream(QByteArray::fromRawData(at, size));
                stream >> value;
                return value;
            }
            default:
                return QVariant();
            }
        }
        // Columns before the wanted one are stepped over; a Null has size 0, as its tag is all
        // there is to pass.
        at += size;
    }
    return QVariant();
}

// --- Field ----------------------------------------------------------------------------------------

QString Field::name() const {
    return m_query->m_result.columnNames.value(m_column);
}

FieldType Field::type() const {
    return m_query->m_result.columnTypes.value(m_column, FieldType::Unknown);
}

QVariant Field::value() const {
    // cell() does not check its row, so the cursor is tested first; a closed query counts as past
    // the end.
    if (m_query->eof())
        return QVariant();
    if (m_column < 0 || m_column >= m_query->fieldCount())
        return QVariant();
    return m_query->cell(m_query->m_row, m_column);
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
    // The cast cuts towards zero, so a half is added away from zero first: 2.5 becomes 3 and -2.5
    // becomes -3.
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
    // The translation belongs to the old text; run() would reuse it if it stayed.
    m_translation.reset();
    m_params.clear();
    if (text.trimmed().isEmpty())
        return;
    for (const QString& name : dialect::parameterNames(text))
        m_params.push_back(Param{name, QVariant()});
}

// The reference points into the parameter list, so it must not be used after setSql has rebuilt
// that list.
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
    Session& on = session();
    // Repeated runs reuse the translation; it is made anew only after setSql or when the session
    // found now has another target.
    if (!m_translation || m_translation->target != on.target())
        m_translation = dialect::translate(m_sql, on.target());
    return on.run(*m_translation, m_sql, binds);
}

void Query::open() {
    close();
    // If this throws, the query stays closed and empty, because it is marked active only
    // afterwards.
    m_result = run();
    m_row = 0;
    m_active = true;
}

// The result is kept for rowsAffected, but the query is not made active, so eof() stays true.
void Query::execSQL() {
    close();
    m_result = run();
}

// Text, parameters and translation survive, so the query can be opened again with the same values.
void Query::close() {
    m_active = false;
    m_result = ResultSet();
    m_row = 0;
    m_packedRows = false;
    m_packed.clear();
}

void Query::next() {
    if (m_row < rowTotal())
        ++m_row;
}

QVariant Query::valueAt(int row, const QString& column) const {
    const int index = fieldIndex(column);
    if (index < 0 || row < 0 || row >= rowTotal())
        return QVariant();
    return cell(row, index);
}

// Both results are taken to be newest first. With rows C, B, A here and E, D in `newer`, the
// packed list grows from A, B, C to A, B, C, D, E, and row 0 then reads E.
void Query::prependRowsOf(const Query& newer) {
    if (!m_active || !hasColumnsOf(newer))
        throw DatabaseError(DatabaseError::Category::Other,
                            QStringLiteral("as linhas novas não têm as colunas da consulta aberta"));
    // Packed once, oldest first, so that newer rows are appended rather than the list shifted.
    if (!m_packedRows) {
        m_packed.reserve(m_result.rows.size());
        for (auto row = m_result.rows.crbegin(); row != m_result.rows.crend(); ++row)
            m_packed.push_back(packRow(*row));
        // Only the rows go; column names and types stay in the result, where fields look them up.
        m_result.rows.clear();
        m_result.rows.squeeze();
        m_packedRows = true;
    }
    if (newer.m_packedRows) {
        m_packed += newer.m_packed;
    } else {
        const auto& rows = newer.m_result.rows;
        for (auto row = rows.crbegin(); row != rows.crend(); ++row)
            m_packed.push_back(packRow(*row));
    }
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
    // The field keeps a pointer to this query and must not outlive it.
    return Field(this, index);
}
