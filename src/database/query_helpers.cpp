/*
 * Wraps small database statements in plain functions: each builds a query, binds its values, runs
 * it and converts what the first row holds. Where no row comes back, reading a field yields Null,
 * which the conversions turn into 0, an invalid date or a null image. The remaining functions need
 * no database: they decode hexadecimal text and work out the station's name and temporary folder.
 */
#include "query_helpers.h"

#include "database_error.h"
#include "query.h"

#include <QDir>
#include <QSysInfo>
#include <cctype>

// Only the key is bound; the table, the columns and the condition become part of the SQL text, so
// they must be valid SQL as passed.
QVariant LookupValue(const QString& table, const QString& field, const QString& keyColumn,
                     const QString& condition, const QVariant& keyValue) {
    QStringList lines{QStringLiteral("SELECT ") + field + QStringLiteral(" FROM ") + table +
                      QStringLiteral(" WHERE ") + keyColumn + QStringLiteral(" = :1")};
    // The parentheses keep an OR inside the condition from bypassing the key test.
    if (!condition.isEmpty())
        lines << QStringLiteral("AND (") + condition + QStringLiteral(")");
    Query q;
    q.setSqlLines(lines);
    q.paramByName(QStringLiteral("1")).setAsString(sqlvalue::toText(keyValue));
    q.open();
    return q.eof() ? QVariant() : q.field(0).value();
}

QVariant GetConfigValue(const QString& column) {
    Query q(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM VELDA.CONFIG_VELDA"));
    q.open();
    // `column` serves as SQL text and again as the name to find in the result, so it must be a
    // name the result carries; otherwise this throws, even for an empty table.
    const Field f = q.fieldByName(column);
    return q.eof() ? QVariant() : f.value();
}

double NextSequenceValue(const QString& sequenceName) {
    const QString name = sequenceName.trimmed();
    try {
        Query q(QStringLiteral("SELECT ") + name + QStringLiteral(".NEXTVAL SEQUENCIAL FROM DUAL"));
        q.open();
        return q.fieldByName(QStringLiteral("SEQUENCIAL")).asFloat();
    } catch (const std::exception&) {
        // The first error's category is lost here: callers see NotFound whatever went wrong.
        throw DatabaseError(DatabaseError::Category::NotFound,
                            QStringLiteral("Sequence %1 não existe!").arg(name));
    }
}

QDateTime GetServerDateTime() {
    Query q(QStringLiteral("SELECT SYSDATE \"Data\" FROM DUAL"));
    q.open();
    return q.fieldByName(QStringLiteral("Data")).asDateTime();
}

QVariant GetCurrentCompany() {
    Query q(QStringLiteral("select VELDA.PKG_VELDA.Get_Empresa EMPRESA from dual"));
    q.open();
    // A Null from the database becomes 0 here, so the variant returned holds an int in either
    // case.
    return QVariant(int(q.fieldByName(QStringLiteral("EMPRESA")).asInteger()));
}

QString GetCompanyName(double company) {
    if (company <= 0)
        return QStringLiteral("<Todas>");
    Query q(QStringLiteral("select RAZAO_SOCIAL NOME from VELDA_FIS.EMPRESA WHERE Codigo_Empresa=:empresa"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(company);
    q.open();
    return q.fieldByName(QStringLiteral("NOME")).asString().toUpper();
}

QImage GetCompanyLogo() {
    try {
        Query q;
        q.setSqlLines({QStringLiteral("SELECT LOGOTIPO FROM VELDA_FIS.EMPRESA"),
                       QStringLiteral(" WHERE CODIGO_EMPRESA = VELDA.PKG_VELDA.GET_EMPRESA")});
        q.open();
        const QVariant picture = q.fieldByName(QStringLiteral("LOGOTIPO")).value();
        // Covers both a missing company row and a company without a logo.
        if (sqlvalue::isNull(picture))
            return QImage();
        return QImage::fromData(picture.toByteArray());
    } catch (const std::exception&) {
        return QImage();
    }
}

QString GetCurrentUser() {
    Query q(QStringLiteral("select user \"USER\" from dual"));
    q.open();
    return q.fieldByName(QStringLiteral("USER")).asString();
}

void ClearInClause(int key) {
    Query q(QStringLiteral("DELETE VELDA.CLAUSULA_IN WHERE CHAVE = :Chave"));
    q.paramByName(QStringLiteral("Chave")).setAsInteger(key);
    q.execSQL();
}

// Each call inserts one row, so values under a key add up until ClearInClause removes them.
void AddInClauseValue(int key, const QVariant& value) {
    // Holds the column's name and the parenthesis that closes the INSERT's column list.
    QString column;
    QString text;
    // A null value is sent to the default branch, so it throws whatever its type.
    switch (value.isNull() ? QMetaType::UnknownType : value.typeId()) {
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::UChar:
        column = QStringLiteral("NUMERO ) ");
        text = sqlvalue::toText(value.toDouble());
        break;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        column = QStringLiteral("DATA )");
        // The time of day is dropped: 14 March 2024 at 10:30 is sent as "14/03/2024".
        text = sqlvalue::toDateTime(value).toString(QStringLiteral("dd/MM/yyyy"));
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        column = QStringLiteral("CARACTER ) ");
        text = value.toString();
        break;
    default:
        throw DatabaseError(DatabaseError::Category::Conversion, QStringLiteral("Tipo de dado inválido!"));
    }
    Query q;
    q.setSqlLines({QStringLiteral("INSERT INTO VELDA.CLAUSULA_IN ( CHAVE , "), column,
                   QStringLiteral("VALUES ( :CHAVE , :DADOS )")});
    q.paramByName(QStringLiteral("CHAVE")).setAsInteger(key);
    q.paramByName(QStringLiteral("DADOS")).setAsString(text);
    q.execSQL();
}

void SetLayoutUsageDate(const QString& databaseName, double layoutId) {
    Query q(QString(), databaseName);
    q.setSqlLines({QStringLiteral(" begin "),
                   QStringLiteral("   velda_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); "),
                   QStringLiteral(" end; ")});
    // The text spells this name in lower case; paramByName ignores case.
    q.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setAsFloat(layoutId);
    q.execSQL();
}

QString ReadHostSessionParams() {
    Query q(QStringLiteral("select * from velda.velda_session where name like '*BDE*%' order by n_value"));
    q.open();
    QStringList lines;
    for (; !q.eof(); q.next()) {
        QString name = q.fieldByName(QStringLiteral("name")).asString();
        name.remove(QStringLiteral("*BDE*"), Qt::CaseSensitive);
        lines << name + u'=' + q.fieldByName(QStringLiteral("c_value")).asString();
    }
    // Replacing the text closes the result, so the lines must be gathered before this point. The
    // filter is the same as the SELECT's.
    q.setSql(QStringLiteral("delete velda.velda_session where name like '*BDE*%'"));
    q.execSQL();
    return lines.join(QStringLiteral("\r\n"));
}

// Reads pairs of digits as bytes, then pairs of bytes as UTF-16 with the low byte first:
// "41004200" gives "AB". A leftover digit or byte at the end is ignored.
QString HexToText(const QByteArray& hex) {
    const int size = hex.size() / 2;
    QByteArray buffer(size, '\0');
    for (int i = 0; i < size; ++i) {
        bool ok = false;
        const int byte = QByteArray(hex.constData() + 2 * i, 2).toInt(&ok, 16);
        // toInt alone would also take a sign or a leading blank, such as "+1", so both characters
        // are checked.
        const bool digits = std::isxdigit(uchar(hex[2 * i])) && std::isxdigit(uchar(hex[2 * i + 1]));
        // Decoding stops at the first bad pair, but the length stays: "4100zz00" gives "A"
        // followed by a zero character.
        if (!ok || !digits)
            break;
        buffer[i] = char(byte);
    }
    const int characters = size / 2;
    QString text(characters, QChar());
    for (int i = 0; i < characters; ++i)
        text[i] = QChar(ushort(uchar(buffer[2 * i]) | (uchar(buffer[2 * i + 1]) << 8)));
    return text;
}

QString GetStationName() {
    const QString client = qEnvironmentVariable("ClientName");
    const QString trimmed = client.trimmed();
    // Names shorter than 4 characters count as unusable, so "ABC" falls back to the computer's
    // name.
    const bool useComputerName = trimmed.isEmpty() || trimmed == u"Console" || trimmed == u"MS Sans Serif" ||
                                 trimmed.size() < 4 || client.contains(u'?') || client.contains(u'ÿ');
    if (!useComputerName)
        return client.toUpper();
    // The system hands out at most 15 characters of the computer's name.
    return QSysInfo::machineHostName().left(15).toUpper();
}

QString GetTempFolder() {
    QString folder = QDir::tempPath();
    // Callers can append a file name directly; a root folder already ends with the slash.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}
