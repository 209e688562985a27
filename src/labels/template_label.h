#pragma once

#include "label_parameters.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class Query;

// Template layouts: printer-language text kept once per print resolution, with placeholders
// <<COLUMN>> and <<UNICODE COLUMN>> that the data query's columns fill, one label per row.

// The template filled from one row: a column's placeholder is replaced only when the template
// writes it in the column's own case, and then every spelling of it is. A UNICODE placeholder
// takes the value read as hexadecimal UTF-16. Placeholders of other names stay as they are.
QString fillTemplate(const QString& templateText, const QStringList& columns, const QVector<QString>& values);
// The same rule applied as it is stated, column after column (each column's placeholder, then its
// UNICODE placeholder); fillTemplate gives the same text, in one pass when it can.
QString fillTemplateColumnByColumn(QString text, const QStringList& columns, const QVector<QString>& values);

// Sends one label's text to the printer port; throws with the port's message when it cannot.
using LabelSender = std::function<void(const QString& text, const QString& port)>;

// Prints a template layout: every row of its data query becomes one label sent to `port`, and
// each stamps the layout's use. True when every row was sent (also when there was none); throws
// with the operator's message otherwise.
bool ImprimeEtiquetaZPL(const TParametrosEtiquetaList& parameters, const QString& port, double layoutId,
                        const LabelSender& send, const QString& databaseName = QStringLiteral("Data_Base"));

// What a template layout's row holds: its data query and its text for each print resolution.
struct TemplateLayout {
    QString sql;
    QString text203dpi;
    QString text300dpi;
    QString text600dpi;

    // From a row with the columns sql, layout_etiqueta, layout_etiqueta_300dpi and
    // layout_etiqueta_600dpi.
    static TemplateLayout from(const Query& row);
};

// ImprimeEtiquetaZPL for a layout whose row was already read (the label job reads it once).
// `stampUse` false leaves the layout's use to whoever sends the labels later.
bool printTemplateLayout(const TemplateLayout& layout, const TParametrosEtiquetaList& parameters,
                         const QString& port, double layoutId, const LabelSender& send,
                         const QString& databaseName = QStringLiteral("Data_Base"), bool stampUse = true);
