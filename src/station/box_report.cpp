#include "box_report.h"

#include "error_codes.h"

#include <QLocale>

QString BoxReport::line() const {
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    QString outcome;
    if (accepted)
        outcome =
            QStringLiteral("aceita: caixa %1, %2 kg")
                .arg(boxNumber.isEmpty() ? QStringLiteral("sem número") : boxNumber,
                     brazil.toString(netWeight, 'f', 3)) +
            (error.isEmpty() ? QString() : QStringLiteral(", etiqueta não pedida: %1").arg(error.left(10)));
    else if (failed)
        outcome = QStringLiteral("falha: %1").arg(error.left(10));
    else
        outcome = QStringLiteral("rejeitada: %1").arg(error.left(10));
    QString text = QStringLiteral("%1  %2  %3")
                       .arg(at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), reading, outcome);
    if (!labelPort.isEmpty())
        text += QStringLiteral("  etiqueta → %1").arg(labelPort);
    if (!answer.isEmpty())
        text += answerDelivered ? QStringLiteral("  → %1").arg(answer)
                                : QStringLiteral("  → não entregue: %1").arg(answer);
    return text;
}
