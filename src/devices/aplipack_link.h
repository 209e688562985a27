#pragma once

#include "device_field.h"

#include <QObject>
#include <QString>
#include <memory>

class QTcpSocket;

// The station's connection to an Aplipack conveyor's automation host. It lives on the main thread;
// every message the host sends replaces the link's last message (trimmed, Windows-1252 text), which
// the reading thread takes from the shared field.
class AplipackLink : public QObject {
    Q_OBJECT

public:
    explicit AplipackLink(std::shared_ptr<DeviceField> lastMessage, QObject* parent = nullptr);
    ~AplipackLink() override;

    // Connects to the host, as opening the line does: drops an old connection, waits 250 ms,
    // connects, and gives the connection 600 ms. False, with the operator's messages in `warnings`,
    // when it is not connected then.
    bool open(const QString& host, int port, QStringList* warnings);
    bool isConnected() const;

public slots:
    void close();

private:
    std::shared_ptr<DeviceField> m_lastMessage;
    QTcpSocket* m_socket;
};
