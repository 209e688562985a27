#include "device_thread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace devicethread {

void call(QObject* device, const char* method) {
    if (!device)
        return;
    QMetaObject::invokeMethod(device, method,
                              QThread::currentThread() == device->thread() ? Qt::DirectConnection
                                                                           : Qt::QueuedConnection);
}

void release(QObject* device) {
    if (!device)
        return;
    if (QThread::currentThread() == device->thread())
        delete device;
    else
        device->deleteLater();
}

} // namespace devicethread
