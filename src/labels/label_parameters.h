#pragma once

#include "label_request.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

class Query;

// The type a label parameter is bound with (the codes the layouts' tooling knows).
enum class LabelDataType { Text = 1, Integer = 3, Float = 6, DateTime = 11 };

// One parameter a layout's data query may ask for.
struct TParametrosEtiqueta {
    QString nome; // compared without regard to case
    QVariant valor;
    LabelDataType tipoDados = LabelDataType::Text;
};

// The parameters offered to one layout's data query, in the order they were added.
class TParametrosEtiquetaList {
public:
    int Add(TParametrosEtiqueta value);
    const TParametrosEtiqueta& Get(int index) const { return m_items.at(size_t(index)); }
    // The first entry of that name, case ignored; null when there is none.
    const TParametrosEtiqueta* GetParam(const QString& name) const;
    int Count() const { return int(m_items.size()); }

private:
    std::vector<TParametrosEtiqueta> m_items;
};

// Which builder offers the parameters: the two offer slightly different sets.
enum class LayoutKind { Template, FieldBuilt };

// The parameters of `request` that the data query `sql` uses, in the order the plant's layouts
// know them. Lookups (the station's scale parameters, the line's company) run only when the query
// asks for what they give.
TParametrosEtiquetaList labelParameters(const TEtiqueta& request, LayoutKind kind, const QString& sql,
                                        const QString& databaseName = QStringLiteral("Data_Base"));

// Binds every parameter of `query` from `list`. Template layouts need every parameter in the list
// (throws the "não previsto" message otherwise); field-built layouts leave the others unbound.
// A value that cannot take its type throws the "Problemas no parâmetro" message.
void bindLabelParameters(Query& query, const TParametrosEtiquetaList& list, LayoutKind kind,
                         const QString& layoutId);

// The value converted to the type it binds with; false when it cannot be.
bool convertLabelValue(const QVariant& value, LabelDataType type, QVariant* converted);

// A layout id as messages show it: integral ids without decimals.
QString layoutIdText(double id);
