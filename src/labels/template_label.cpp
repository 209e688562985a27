#include "template_label.h"

#include "database_error.h"
#include "layout_usage.h"
#include "query.h"
#include "query_helpers.h"

#include <optional>
#include <vector>

namespace {

DatabaseError layoutFault(const QString& text) {
    return DatabaseError(DatabaseError::Category::NotFound, text);
}

const QLatin1String kOpen("<<");
const QLatin1String kClose(">>");
const QLatin1String kUnicode("UNICODE ");

bool holdsBracket(const QString& text) {
    return text.contains(u'<') || text.contains(u'>');
}

// What fillTemplateColumnByColumn gives, in one pass over the template. It holds while no replacement can
// make or break another placeholder (no value or column holds a bracket) and no column is itself
// named like a UNICODE placeholder; nullopt otherwise.
std::optional<QString> fillInOnePass(const QString& templateText, const QStringList& columns,
                                     const QVector<QString>& values) {
    for (const QString& value : values)
        if (holdsBracket(value))
            return std::nullopt;
    for (const QString& column : columns)
        if (holdsBracket(column) || column.startsWith(kUnicode, Qt::CaseInsensitive))
            return std::nullopt;

    // Whether the template writes a column's placeholder in the column's own case, found once.
    enum class Written : char { Unknown, Yes, No };
    std::vector<Written> plainWritten(size_t(columns.size()), Written::Unknown);
    std::vector<Written> unicodeWritten(size_t(columns.size()), Written::Unknown);
    const auto written = [&](std::vector<Written>& known, qsizetype c, QLatin1String prefix) {
        Written& w = known[size_t(c)];
        if (w == Written::Unknown)
            w = templateText.contains(kOpen + prefix + columns[c] + kClose, Qt::CaseSensitive) ? Written::Yes
                                                                                               : Written::No;
        return w == Written::Yes;
    };
    // The first column of that name whose placeholder the template writes in its own case.
    const auto columnFor = [&](QStringView name, std::vector<Written>& known, QLatin1String prefix) {
        for (qsizetype c = 0; c < columns.size(); ++c)
            if (name.compare(columns[c], Qt::CaseInsensitive) == 0 && written(known, c, prefix))
                return c;
        return qsizetype(-1);
    };

    QString filled;
    filled.reserve(templateText.size() + 64);
    qsizetype copiedUpTo = 0;
    for (qsizetype at = templateText.indexOf(kOpen); at >= 0;) {
        const qsizetype end = templateText.indexOf(kClose, at + 2);
        if (end < 0)
            break;
        const QStringView name = QStringView(templateText).mid(at + 2, end - at - 2);
        std::optional<QString> value;
        if (const qsizetype c = columnFor(name, plainWritten, QLatin1String()); c >= 0) {
            value = values.value(c);
        } else if (name.startsWith(kUnicode, Qt::CaseInsensitive)) {
            if (const qsizetype u = columnFor(name.mid(kUnicode.size()), unicodeWritten, kUnicode); u >= 0) {
                value = HexToText(values.value(u).toLatin1());
                if (holdsBracket(*value))
                    return std::nullopt;
            }
        }
        if (!value) {
            at = templateText.indexOf(kOpen, at + 1);
            continue;
        }
        filled += QStringView(templateText).mid(copiedUpTo, at - copiedUpTo);
        filled += *value;
        copiedUpTo = end + 2;
        at = templateText.indexOf(kOpen, copiedUpTo);
    }
    filled += QStringView(templateText).mid(copiedUpTo);
    return filled;
}

} // namespace

QString fillTemplate(const QString& templateText, const QStringList& columns,
                     const QVector<QString>& values) {
    // Every label fills its template: the usual one is filled in one pass.
    if (std::optional<QString> filled = fillInOnePass(templateText, columns, values))
        return *filled;
    return fillTemplateColumnByColumn(templateText, columns, values);
}

QString fillTemplateColumnByColumn(QString text, const QStringList& columns, const QVector<QString>& values) {
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const QString& value = values.value(c);
        const QString plain = kOpen + columns[c] + kClose;
        if (text.contains(plain, Qt::CaseSensitive))
            text.replace(plain, value, Qt::CaseInsensitive);
        const QString unicode = kOpen + kUnicode + columns[c] + kClose;
        if (text.contains(unicode, Qt::CaseSensitive))
            text.replace(unicode, HexToText(value.toLatin1()), Qt::CaseInsensitive);
    }
    return text;
}

bool ImprimeEtiquetaZPL(const TParametrosEtiquetaList& parameters, const QString& port, double layoutId,
                        const LabelSender& send, const QString& databaseName) {
    Query layout(
        QStringLiteral("select sql, layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi\n"
                       "from velda_ven.layout_exp\n"
                       "where id_layout_exp = :ID_LAYOUT_EXP and novo_layout = 1"),
        databaseName);
    layout.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setAsFloat(layoutId);
    layout.open();
    if (layout.isEmpty())
        throw layoutFault(QStringLiteral("Layout Etiqueta (%1) não localizado. Por favor verifique.")
                              .arg(layoutIdText(layoutId)));
    return printTemplateLayout(TemplateLayout::from(layout), parameters, port, layoutId, send, databaseName);
}

TemplateLayout TemplateLayout::from(const Query& row) {
    TemplateLayout layout;
    layout.sql = row.fieldByName(QStringLiteral("sql")).asString();
    layout.text203dpi = row.fieldByName(QStringLiteral("layout_etiqueta")).asString();
    layout.text300dpi = row.fieldByName(QStringLiteral("layout_etiqueta_300dpi")).asString();
    layout.text600dpi = row.fieldByName(QStringLiteral("layout_etiqueta_600dpi")).asString();
    return layout;
}

bool printTemplateLayout(const TemplateLayout& layout, const TParametrosEtiquetaList& parameters,
                         const QString& port, double layoutId, const LabelSender& send,
                         const QString& databaseName, bool stampUse) {
    const QString id = layoutIdText(layoutId);

    // The station's printer resolution: 1 (203 dpi) when the station has no scale parameters.
    Query resolutionQuery(
        QStringLiteral("select resolucao_impressora_zebra from velda_pcp.parametro_balanca\n"
                       "where codigo_empresa = VELDA.PKG_VELDA.Get_Empresa and estacao = :estacao"),
        databaseName);
    resolutionQuery.paramByName(QStringLiteral("estacao")).setAsString(GetStationName());
    resolutionQuery.open();
    const QString resolution =
        resolutionQuery.isEmpty() ? QStringLiteral("1") : resolutionQuery.field(0).asString().trimmed();

    if (layout.sql.trimmed().isEmpty())
        throw layoutFault(
            QStringLiteral("O campo Comando SQL do Layout Etiqueta (%1) está vazio. Por favor verifique.")
                .arg(id));
    struct Resolution {
        const char* code;
        const QString TemplateLayout::*text;
        const char* name;
    };
    static const Resolution resolutions[] = {{"1", &TemplateLayout::text203dpi, "203 dpi"},
                                             {"2", &TemplateLayout::text300dpi, "300 dpi"},
                                             {"3", &TemplateLayout::text600dpi, "600 dpi"}};
    QString templateText; // another code leaves it empty: nothing is sent
    for (const Resolution& r : resolutions) {
        if (resolution != QLatin1String(r.code))
            continue;
        templateText = layout.*r.text;
        if (templateText.trimmed().isEmpty())
            throw layoutFault(
                QStringLiteral("O campo Código ZPL %1 do Layout Etiqueta (%2) está vazio. Por favor "
                               "verifique.")
                    .arg(QLatin1String(r.name), id));
    }

    Query data(layout.sql, databaseName);
    bindLabelParameters(data, parameters, LayoutKind::Template, id);
    data.open();
    // Column names as the plant's database reports an unquoted alias: in upper case.
    QStringList columns;
    for (int c = 0; c < data.fieldCount(); ++c)
        columns << data.field(c).name().toUpper();
    for (data.first(); !data.eof(); data.next()) {
        QVector<QString> values;
        values.reserve(columns.size());
        for (int c = 0; c < data.fieldCount(); ++c)
            values << data.field(c).asString();
        send(fillTemplate(templateText, columns, values), port);
        if (stampUse)
            stampLayoutUse(databaseName, layoutId);
    }
    return true;
}
