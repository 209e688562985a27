#pragma once

#include "conveyor_link.h"

#include <QString>
#include <QVariant>
#include <memory>

class LastConveyorMessage;

// What a cycle needs to know about the station, taken when it starts. The line and the window's
// options cannot change while a cycle runs, so the cycle works on this copy and never reads the
// station's state.
struct CycleContext {
    int lineId = 0;   // the chosen line (0: "TODAS")
    QVariant company; // its codigo_empresa
    ConveyorLink link = ConveyorLink::Direct;
    QVariant process;                // id_processo of the line's first process weighed by hand (Null: none)
    double processStockLocation = 0; // that process's CODIGO_ALMOXARIFADO
    QString stationName;
    QString printerPort;            // PORTA_IMPRESSORA_1 of the station's scale parameters
    bool restartOption = false;     // "Reiniciar Processo Automaticamente"
    bool printsErrorLabels = false; // the chosen line's imprime_etiqueta_erro = 1
    // "TODAS" chosen while the user has Aplipack lines: the station is an Aplipack station that
    // connects to the first such line's host (empty host otherwise).
    QString allLinesConveyorHost;
    int allLinesConveyorPort = 0;
    // The last conveyor message, kept by the station across cycles.
    std::shared_ptr<LastConveyorMessage> lastMessage;
};
