#include "socket_wait.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace socketwait {

void pauseWithEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool VerificaSocketAtivo(QAbstractSocket& socket) {
    pauseWithEvents(300);
    QCoreApplication::processEvents();
    pauseWithEvents(300);
    QCoreApplication::processEvents();
    return socket.state() == QAbstractSocket::ConnectedState;
}

} // namespace socketwait
