#include "label_request.h"

namespace {

QString detachedText(const QString& text) {
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

QDateTime detachedDateTime(const QDateTime& at) {
    return at.isValid() ? QDateTime(at.date(), at.time()) : QDateTime();
}

QVariant detachedValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return detachedText(value.toString());
    case QMetaType::QDateTime:
        return detachedDateTime(value.toDateTime());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    default:
        return value.isValid() ? QVariant(detachedText(value.toString())) : QVariant();
    }
}

} // namespace

TEtiqueta TEtiqueta::detached() const {
    TEtiqueta copy = *this;
    for (QString* text : {&copy.numeroCaixa, &copy.portaImpressora, &copy.dataBaseName, &copy.codigoProduto,
                          &copy.codigoFabricaCodBar, &copy.cracha, &copy.rastreabilidade})
        *text = detachedText(*text);
    for (QVariant* value :
         {&copy.codigoEmpresa, &copy.idLoteEntrada, &copy.idIdioma, &copy.dataAbate,
          &copy.codigoProdutoSimilar, &copy.sequencialProdutoSimilar, &copy.codigoCliente, &copy.idTabelaPcp,
          &copy.idItemTabelaPcp, &copy.idCarcacaPesagem, &copy.idPallet, &copy.idGancheira})
        *value = detachedValue(*value);
    for (QDateTime* at : {&copy.dataImpressa, &copy.dataProducao, &copy.dataValidade})
        *at = detachedDateTime(*at);
    return copy;
}
