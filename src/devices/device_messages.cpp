#include "device_messages.h"

namespace devicemessages {

QString portMissing(const QString& port) {
    return QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.")
        .arg(port);
}

QString openFailed(const QString& address, const QString& reason) {
    QString text = QStringLiteral("Não foi possível abrir a porta de comunicação \"");
    if (!address.isEmpty())
        text += address + u'\r';
    return text + reason;
}

QString noScaleItems() {
    return QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique.");
}

QString noSerialPort() {
    return QStringLiteral("ATENÇÃO! Terminal sem porta serial configurada. Por favor verifique.");
}

QString scaleNotFound() {
    return QStringLiteral(
        "Atenção! Balança não localizada! Verifique se a Balança está ligada e conectada na "
        "Estação de Trabalho!!");
}

} // namespace devicemessages
