#pragma once

#include <QString>

// The scale items of a work station, both with :CODIGO_EMPRESA and :NOME_ESTACAO. A port is named
// by its serial port, or by "ip:port" for a network scale.
namespace scaleitems {

// The station's default item (PADRAO 1) with INDICE, the place of its port among the station's
// distinct (port, address, network port) groups, counted from 0 in the order of the port.
QString Q_Balanca();
// One row per distinct serial port name of the station's items, counted from 0 as INDICE, with
// the lowest item of that port.
QString Q_ListaBalanca();

} // namespace scaleitems
