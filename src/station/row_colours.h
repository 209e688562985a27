#pragma once

#include "link_status.h"
#include "station_controller.h"

#include <QColor>
#include <QVariant>

// The colours of the station window: the list's rows by the box's error code, the legend's
// swatches and the start panel. The plant's colour values are written 0xBBGGRR (blue in the high
// byte); fromBgr turns them into QColor.
namespace rowcolours {

inline QColor fromBgr(quint32 bgr) {
    return QColor::fromRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Light red: every rejected box, and the legend's "Erros gerais".
inline const QColor pnERROR_9999 = fromBgr(0x7575FF);
// Light yellow: a box already used (ERROR_0005), and the legend's "Caixa já utilizada".
inline const QColor pnERROR_0005 = fromBgr(0x80FFFF);

// The start panel: green while the cycle can be started, red while it runs, medium grey while
// it cannot be started.
inline const QColor startPanelStopped = QColor(0, 128, 0);
inline const QColor startPanelRunning = fromBgr(0x0000CC);
inline const QColor startPanelNotReady = QColor(160, 160, 164);

QColor startPanelColour(StationController::PanelState state);

// A link's tag in the window: green while connected, amber while it is being tried again, red
// while absent.
QColor linkColour(LinkState state);

// The background of a list row from its message (`mensagem`): codes 1 to 4 and 6 to 9999 light
// red, 5 light yellow; an invalid QColor (the normal colour) for anything else, Null included.
QColor rowColour(const QVariant& mensagem);

} // namespace rowcolours
