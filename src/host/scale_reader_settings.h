#pragma once

#include "scale_frame_layout.h"

#include <QString>
#include <optional>

class Session;

// The scale and barcode reader of a work station, as its station reads them from
// velda_pcp.parametro_balanca (the station's header) and its default scale item.
struct ScaleReaderSettings {
    bool networkScale = false; // COMUNICACAO "I"; "S" is a serial scale
    QString communication;     // COMUNICACAO as written
    QString scalePort;         // PORTA
    QString scaleAddress;      // IP
    int scaleNetworkPort = 0;  // IP_PORTA
    ScaleFrameLayout frame;    // INICIO_STRING, FIM_STRING, POSICOES_PESO, TAMANHO_STRING, ...
    QString readerPort;        // PORTA_LEITOR
    QString readerStart;       // STRING_INICIO_LEITOR
    QString readerStop;        // STRING_FIM_LEITOR

    // The settings of work station `station` in company `company`; none when it has no header row.
    static std::optional<ScaleReaderSettings> load(Session& session, const QString& station, int company);
};
