#pragma once

#include <QDateTime>
#include <QString>

// How one of a line's links stands: a connection or port the station depends on (the conveyor or
// its host, the PLC, the reader, the scale, the printer, the database).
enum class LinkState {
    Connected,    // "ligado"
    Reconnecting, // "reconectando desde hh:mm:ss": lost, or not there at start, and tried again
    Absent,       // "ausente": down and not tried (the cycle is not running)
};

struct LinkStatus {
    QString name; // what the operator calls the link: "Esteira", "Leitor", "Balança", ...
    LinkState state = LinkState::Absent;
    QDateTime since; // when the link entered its state
    QString reason;  // why it went down (the last failure), empty while connected
    int reconnections = 0;
    qint64 downMs = 0; // time spent down before `since`, while it was being tried
    QString detail;    // what stands beside the state on screen (a printer's queue: "3 na fila")

    // "ligado", "reconectando desde 10:42:07", "ausente".
    QString stateText() const;
    // The line the log and the terminal get for a change of state.
    QString changeLine() const;
};
