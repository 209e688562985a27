#include "row_colours.h"

#include "error_codes.h"
#include "sql_value.h"

namespace rowcolours {

QColor startPanelColour(StationController::PanelState state) {
    switch (state) {
    case StationController::PanelState::Stopped:
        return startPanelStopped;
    case StationController::PanelState::Running:
        return startPanelRunning;
    case StationController::PanelState::NotReady:
        break;
    }
    return startPanelNotReady;
}

QColor rowColour(const QVariant& mensagem) {
    if (sqlvalue::isNull(mensagem))
        return QColor();
    const int code = errorNumber(sqlvalue::toText(mensagem));
    if (code == 5)
        return pnERROR_0005;
    if ((code >= 1 && code <= 4) || (code >= 6 && code <= 9999))
        return pnERROR_9999;
    return QColor();
}

QColor linkColour(LinkState state) {
    switch (state) {
    case LinkState::Connected:
        return QColor(0, 160, 0);
    case LinkState::Reconnecting:
        return QColor(230, 150, 0);
    case LinkState::Absent:
        break;
    }
    return QColor(200, 0, 0);
}

} // namespace rowcolours
