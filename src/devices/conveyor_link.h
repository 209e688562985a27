#pragma once

#include <QString>

// How a line hands the station its boxes, from the line's FORNECEDOR_ESTEIRA_AUTOMAT. This is the
// one place the supplier's name is read: everything else asks for the link.
enum class ConveyorLink {
    Direct,    // a barcode reader and a scale on the station's own ports (any other supplier, or none)
    Aplipack,  // the station connects to the conveyor's automation host
    Torfresma, // the conveyor connects to the station and waits for an answer to every box
    Asuan,     // the line's PLC presents every box in tags
};

ConveyorLink conveyorLinkOf(const QString& supplier);
