#include "field_label.h"

#include "query_helpers.h"

namespace {

QString literal(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

const QString kNumeric = QStringLiteral("'NLS_NUMERIC_CHARACTERS='',.'''");

// The record key of a column: its name up to the first underscore.
QString recordKey(const QString& column) {
    const qsizetype underscore = column.indexOf(u'_');
    return underscore < 0 ? column : column.left(underscore);
}

// Blanks and control characters off both ends.
QString trimLine(const QString& line) {
    qsizetype from = 0, to = line.size();
    while (from < to && line[from].unicode() <= 32)
        ++from;
    while (to > from && line[to - 1].unicode() <= 32)
        --to;
    return line.mid(from, to - from);
}

} // namespace

QString MontaCampoLayout(const LayoutField& field, FieldType columnType, bool* direct) {
    const QString n = QString::number(field.recordOrder);
    const QString t = QString::number(field.width);
    const bool unicode = field.type == u"U";
    if (unicode && direct)
        *direct = true;
    const bool isValue = field.type == u"V" || unicode;
    const QString alias = QStringLiteral(" AS X") + n + (unicode ? QStringLiteral("UNICODE") : QString());

    if (!isValue) {
        const QString qc = literal(field.content);
        if (field.trim)
            return QStringLiteral(" TRIM(%1)").arg(qc) + alias;
        if (field.fixed)
            return QStringLiteral(" RPAD(%1, %2)").arg(qc, t) + alias;
        return qc + alias;
    }

    const QString c = u'"' + field.content + u'"';
    const QString qf = literal(field.format);
    QString value; // the value as text, before padding or trimming
    switch (columnType) {
    case FieldType::Integer:
    case FieldType::Float:
        value = QStringLiteral("TO_CHAR(%1, %2, %3)").arg(c, qf, kNumeric);
        if (field.fixed && !field.trim)
            return QStringLiteral(" RPAD(TRIM(%1), %2)").arg(value, t) + alias;
        break;
    case FieldType::DateTime:
        value = QStringLiteral("TO_CHAR(%1 , %2)").arg(c, qf);
        if (field.fixed && !field.trim)
            return QStringLiteral(" RPAD(%1, %2)").arg(value, t) + alias;
        break;
    case FieldType::Text:
        if (field.trim)
            return QStringLiteral(" TRIM(%1)").arg(c) + alias;
        if (field.fixed)
            return QStringLiteral(" RPAD(%1, %2)").arg(c, t) + alias;
        return u' ' + c + alias;
    default:
        return QString(); // a type no label writes
    }
    if (field.trim)
        return (field.fixed ? QStringLiteral(" TRIM(%1)") : QStringLiteral(" TRIM( %1)")).arg(value) + alias;
    return u' ' + value + alias;
}

QString fieldLabelQuery(const QStringList& expressions, const QString& dataSql) {
    if (expressions.isEmpty())
        return QStringLiteral("SELECT NULL LINHA FROM (") + dataSql + u')';
    QString select = QStringLiteral("SELECT ") + expressions.first();
    for (qsizetype i = 1; i < expressions.size(); ++i)
        select += QStringLiteral(", \r") + expressions[i];
    return select + QStringLiteral("   FROM (") + dataSql + u')';
}

QStringList uniqueColumnNames(const QStringList& names) {
    QStringList unique;
    QHash<QString, int> seen;
    for (const QString& name : names) {
        const int times = seen.value(name.toUpper());
        seen[name.toUpper()] = times + 1;
        unique << (times == 0 ? name : name + u'_' + QString::number(times));
    }
    return unique;
}

QStringList fieldLabelLines(const QStringList& columns, const QVector<QVector<QString>>& rows) {
    const QStringList names = uniqueColumnNames(columns);
    QStringList lines;
    for (const QVector<QString>& row : rows) {
        if (names.isEmpty())
            continue;
        QString pending;
        QString pendingKey = recordKey(names.first());
        for (qsizetype c = 0; c < names.size(); ++c) {
            const QString key = recordKey(names[c]);
            if (key.compare(pendingKey, Qt::CaseInsensitive) != 0) {
                lines << trimLine(pending);
                pending.clear();
                pendingKey = key;
            }
            pending += row.value(c);
        }
        lines << trimLine(pending);
    }
    return lines;
}

QString fieldLabelText(const QStringList& columns, const QVector<QVector<QString>>& rows) {
    QString text;
    for (const QVector<QString>& row : rows)
        for (qsizetype c = 0; c < columns.size(); ++c)
            text += columns[c].contains(QStringLiteral("UNICODE"), Qt::CaseInsensitive)
                        ? HexToText(row.value(c).toLatin1())
                        : row.value(c);
    return text;
}
