#pragma once

class QAbstractSocket;

// The fixed pauses of opening a line's devices. They run on the main thread, where the devices
// live, and let its events through meanwhile (a socket connects during them).
namespace socketwait {

void pauseWithEvents(int ms);

// Waits 300 ms, lets pending events through, waits 300 ms more and lets them through again; true
// when the socket is then connected.
bool VerificaSocketAtivo(QAbstractSocket& socket);

} // namespace socketwait
