#include "template_label.h"

#include "database_error.h"
#include "layout_usage.h"
#include "query.h"
#include "query_helpers.h"

namespace {

DatabaseError layoutFault(const QString& text) {
    return DatabaseError(DatabaseError::Category::NotFound, text);
}

// Replaces every spelling of `placeholder` when the text holds it in exactly this case.
void replacePlaceholder(QString& text, const QString& placeholder, const QString& value) {
    if (text.contains(placeholder, Qt::CaseSensitive))
        text.replace(placeholder, value, Qt::CaseInsensitive);
}

} // namespace

QString fillTemplate(const QString& templateText, const QStringList& columns,
                     const QVector<QString>& values) {
    QString text = templateText;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const QString& column = columns[c];
        const QString& value = values.value(c);
        replacePlaceholder(text, QStringLiteral("<<") + column + QStringLiteral(">>"), value);
        const QString unicode = QStringLiteral("<<UNICODE ") + column + QStringLiteral(">>");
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
                         const QString& databaseName) {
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
        stampLayoutUse(databaseName, layoutId);
    }
    return true;
}
