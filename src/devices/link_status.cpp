#include "link_status.h"

QString LinkStatus::stateText() const {
    switch (state) {
    case LinkState::Connected:
        return QStringLiteral("ligado");
    case LinkState::Reconnecting:
        return QStringLiteral("reconectando desde ") + since.toString(QStringLiteral("HH:mm:ss"));
    case LinkState::Absent:
        break;
    }
    return QStringLiteral("ausente");
}

QString LinkStatus::changeLine() const {
    QString line = QStringLiteral("Ligação %1: %2").arg(name, stateText());
    if (state != LinkState::Connected && !reason.isEmpty())
        line += QStringLiteral(" (%1)").arg(reason);
    return line;
}
