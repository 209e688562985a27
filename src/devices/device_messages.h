#pragma once

#include <QString>

// What the operator is told while a line's devices are opened.
namespace devicemessages {

// A port (or a network peer, "host:port") that is missing or held by another program.
QString portMissing(const QString& port);
// A device that failed to open; `address` is the network scale's "host:port", empty otherwise.
QString openFailed(const QString& address, const QString& reason);
QString noScaleItems();
QString noSerialPort();
QString scaleNotFound();

} // namespace devicemessages
