#include "label_parameters.h"

#include "database_error.h"
#include "query.h"
#include "query_helpers.h"
#include "sql_value.h"

#include <functional>

namespace {

// One parameter the builders offer: its name, type, which builders offer it, and how its value
// is found (some need a lookup, made only when a layout asks for it).
struct Offer {
    const char* name;
    LabelDataType type;
    bool templates;
    bool fieldBuilt;
    std::function<QVariant(const TEtiqueta&, LayoutKind, const QString& database)> value;
};

QVariant number(double value) {
    return value;
}

// The company of the request's line; with none, the request's own company (templates: only when
// there is no line; field-built layouts: whenever the lookup gave nothing).
QVariant lineCompany(const TEtiqueta& r, LayoutKind kind, const QString&) {
    QVariant company;
    if (r.idLinhaProducao != 0)
        company = LookupValue(QStringLiteral("VELDA_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                              QStringLiteral("ID_LINHA_PRODUCAO"), QString(),
                              QString::number(qint64(r.idLinhaProducao)));
    const bool fallBack = kind == LayoutKind::Template ? r.idLinhaProducao == 0 : sqlvalue::isNull(company);
    return fallBack ? r.codigoEmpresa : company;
}

const std::vector<Offer>& offers() {
    using K = LayoutKind;
    using T = LabelDataType;
    static const std::vector<Offer> table = {
        {"ID_LOTE_ENTRADA", T::Float, true, true,
         [](const TEtiqueta& r, K, auto&) { return r.idLoteEntrada; }},
        {"NUMERO_CAIXA", T::Text, true, true,
         [](const TEtiqueta& r, K, auto&) { return QVariant(r.numeroCaixa); }},
        {"ID_IDIOMA", T::Float, true, true, [](const TEtiqueta& r, K, auto&) { return r.idIdioma; }},
        {"MAQUINA", T::Text, true, true,
         [](const TEtiqueta&, K, auto&) {
             return LookupValue(QStringLiteral("VELDA_PCP.PARAMETRO_BALANCA"),
                                QStringLiteral("ID_PARAMETRO_BALANCA"), QStringLiteral("upper(ESTACAO)"),
                                QString(), GetStationName().toUpper());
         }},
        {"DATA_IMPRESSA", T::DateTime, true, true,
         [](const TEtiqueta& r, K, auto&) { return QVariant(r.dataImpressa); }},
        {"DATA_PRODUCAO", T::DateTime, true, true,
         [](const TEtiqueta& r, K, auto&) { return QVariant(r.dataProducao); }},
        {"DATA", T::DateTime, true, false,
         [](const TEtiqueta& r, K, auto&) { return QVariant(r.dataProducao); }},
        {"PESO", T::Float, true, true, [](const TEtiqueta& r, K, auto&) { return number(r.pesoLiquido); }},
        {"NUMERO_LOTE", T::Float, true, true,
         [](const TEtiqueta& r, K, auto&) { return number(r.numeroLote); }},
        {"DATA_VALIDADE", T::DateTime, true, true,
         [](const TEtiqueta& r, K kind, auto&) {
             // Field-built layouts take the day only.
             if (kind == K::FieldBuilt && r.dataValidade.isValid())
                 return QVariant(QDateTime(r.dataValidade.date(), QTime(0, 0)));
             return QVariant(r.dataValidade);
         }},
        {"QUANTIDADE", T::Float, true, true, [](const TEtiqueta& r, K, auto&) { return number(r.qtdPC); }},
        {"CODIGO_PRODUTO", T::Text, true, true,
         [](const TEtiqueta& r, K, auto&) { return QVariant(r.codigoProduto); }},
        {"TARA_CAIXA", T::Float, true, true,
         [](const TEtiqueta& r, K, auto&) { return number(r.taraCaixa); }},
        {"TARA_EMBALAGEM", T::Float, true, true,
         [](const TEtiqueta& r, K, auto&) { return number(r.taraEmbalagem); }},
        {"PESO_BRUTO", T::Float, true, true,
         [](const TEtiqueta& r, K, auto&) { return number(r.pesoBruto); }},
        {"PESO_LIQUIDO", T::Float, true, true,
         [](const TEtiqueta& r, K, auto&) { return number(r.pesoLiquido); }},
        {"SEQUENCIAL_PRODUTO", T::Float, true, true,
         [](const TEtiqueta& r, K, auto&) { return number(r.sequencialProduto); }},
        {"CODIGO_EMPRESA", T::Float, true, true, lineCompany},
        {"EMPRESA", T::Float, true, true, lineCompany},
        {"CLIENTE", T::Float, true, true, [](const TEtiqueta& r, K, auto&) { return r.codigoCliente; }},
        {"CODIGO_FABRICA", T::Text, true, true,
         [](const TEtiqueta& r, K, auto&) { return QVariant(r.codigoFabricaCodBar); }},
        {"PRODUTO_SIMILAR", T::Text, true, true,
         [](const TEtiqueta& r, K kind, auto&) {
             if (kind == K::FieldBuilt && !sqlvalue::isNull(r.codigoProdutoSimilar))
                 return QVariant(sqlvalue::toText(r.codigoProdutoSimilar));
             return r.codigoProdutoSimilar;
         }},
        {"SEQUENCIAL_PRODUTO_SIMILAR", T::Float, true, true,
         [](const TEtiqueta& r, K, auto&) { return r.sequencialProdutoSimilar; }},
        {"ID_CARCACA_PESAGEM", T::Float, true, true,
         [](const TEtiqueta& r, K, auto&) { return r.idCarcacaPesagem; }},
        {"CRACHA", T::Text, true, true, [](const TEtiqueta& r, K, auto&) { return QVariant(r.cracha); }},
        {"DATA_ABATE", T::DateTime, true, true, [](const TEtiqueta& r, K, auto&) { return r.dataAbate; }},
        {"EMPRESA_CONECTADA", T::Float, true, true,
         [](const TEtiqueta&, K, auto&) { return GetCurrentCompany(); }},
        {"ID_PALLET", T::Float, true, true, [](const TEtiqueta& r, K, auto&) { return r.idPallet; }},
        {"ID_GANCHEIRA", T::Float, true, true, [](const TEtiqueta& r, K, auto&) { return r.idGancheira; }},
        {"BANDA", T::Integer, true, true,
         [](const TEtiqueta& r, K, auto&) { return QVariant(qlonglong(r.banda)); }},
        {"RASTREABILIDADE", T::Text, true, false,
         [](const TEtiqueta& r, K, auto&) { return QVariant(r.rastreabilidade); }},
        {"ID_TABELA_PCP", T::Float, true, false, [](const TEtiqueta& r, K, auto&) { return r.idTabelaPcp; }},
        {"ID_ITEM_TABELA_PCP", T::Float, true, false,
         [](const TEtiqueta& r, K, auto&) { return r.idItemTabelaPcp; }},
    };
    return table;
}

} // namespace

int TParametrosEtiquetaList::Add(TParametrosEtiqueta value) {
    m_items.push_back(std::move(value));
    return int(m_items.size()) - 1;
}

const TParametrosEtiqueta* TParametrosEtiquetaList::GetParam(const QString& name) const {
    for (const TParametrosEtiqueta& item : m_items)
        if (item.nome.compare(name, Qt::CaseInsensitive) == 0)
            return &item;
    return nullptr;
}

TParametrosEtiquetaList labelParameters(const TEtiqueta& request, LayoutKind kind, const QString& sql,
                                        const QString& databaseName) {
    // The query is made only to learn its parameters; it is not opened.
    Query probe(sql, databaseName);
    QStringList asked;
    for (const Param& p : probe.params())
        asked << p.name.toUpper();
    TParametrosEtiquetaList list;
    for (const Offer& offer : offers()) {
        const bool offered = kind == LayoutKind::Template ? offer.templates : offer.fieldBuilt;
        const QString name = QString::fromLatin1(offer.name);
        if (offered && asked.contains(name))
            list.Add({name, offer.value(request, kind, databaseName), offer.type});
    }
    return list;
}

bool convertLabelValue(const QVariant& value, LabelDataType type, QVariant* converted) {
    if (sqlvalue::isNull(value)) {
        *converted = QVariant();
        return true;
    }
    bool ok = true;
    switch (type) {
    case LabelDataType::Text:
        *converted = sqlvalue::toText(value);
        break;
    case LabelDataType::Integer:
        *converted =
            qlonglong(value.typeId() == QMetaType::QString ? value.toString().trimmed().toLongLong(&ok)
                                                           : qRound64(value.toDouble(&ok)));
        break;
    case LabelDataType::Float: {
        const double d = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                              : value.toDouble(&ok);
        *converted = d;
        break;
    }
    case LabelDataType::DateTime: {
        bool dateOk = false;
        const QDateTime at = sqlvalue::toDateTime(value, &dateOk);
        ok = dateOk && at.isValid();
        *converted = at;
        break;
    }
    }
    return ok;
}

void bindLabelParameters(Query& query, const TParametrosEtiquetaList& list, LayoutKind kind,
                         const QString& layoutId) {
    for (Param& p : query.params()) {
        const TParametrosEtiqueta* entry = list.GetParam(p.name);
        if (!entry) {
            if (kind == LayoutKind::FieldBuilt)
                continue;
            throw DatabaseError(
                DatabaseError::Category::Other,
                QStringLiteral("Parâmetro (%1) informado no SQL do Layout de Etiqueta (%2) não "
                               "previsto na Rotina de Impressão")
                    .arg(p.name, layoutId));
        }
        QVariant value;
        if (!convertLabelValue(entry->valor, entry->tipoDados, &value))
            throw DatabaseError(
                DatabaseError::Category::Conversion,
                QStringLiteral("Atenção Problemas no parâmetro %1 com valor %2 e tipo de dados %3")
                    .arg(p.name, sqlvalue::toText(entry->valor))
                    .arg(int(entry->tipoDados)));
        p.value = value;
    }
}

QString layoutIdText(double id) {
    return sqlvalue::toText(QVariant(id));
}
