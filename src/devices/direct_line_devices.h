#pragma once

#include "device_field.h"
#include "link_supervisor.h"
#include "packet_framer.h"
#include "peripheral_parameters.h"

#include <QObject>
#include <QSerialPort>
#include <QStringList>
#include <memory>

class TcpClientLink;

// The barcode reader and the scale of a line without conveyor automation. The ports live on the
// main thread; each reader packet (trimmed of blanks and control characters) replaces the last one
// in its field; each serial scale frame (trimmed the same way) is added to its field, one per line,
// and the network scale's text is added to its field as it comes, for the reading thread to take:
// no frame is lost between two looks of the weighing window. A port whose device goes away (or was not there when the
// line opened) and a network scale that hangs up are tried again until the devices are closed.
class DirectLineDevices : public QObject {
    Q_OBJECT

public:
    DirectLineDevices();
    ~DirectLineDevices() override;

    // Opens the reader's port from the record's reader settings (from the port settings file when
    // the record has none). False, with the operator's message, when the port is missing or busy.
    bool configureReader(const TParametrizacaoPeriferico& p, QStringList* warnings);
    // Opens `portName` as the scale's serial port, framed by the record's start and end characters.
    bool configureSerialScale(const QString& portName, const TParametrizacaoPeriferico& p,
                              QStringList* warnings);
    // Connects to the record's network scale.
    bool configureNetworkScale(const TParametrizacaoPeriferico& p, QStringList* warnings);
    // When the record asks for it, looks for the scale on its port and then on the candidates
    // (COM1 to COM20); a scale found elsewhere than the record's port is stored as the item's port.
    void detectScalePort(const TParametrizacaoPeriferico& p, QStringList* warnings,
                         const QStringList& candidates = comPorts());
    static QStringList comPorts();

    // A change of state of the reader's or the scale's link (main thread).
    std::function<void(const LinkStatus&)> linkChanged;

    QString scalePortName() const { return m_scale->portName(); }
    bool scaleIsOpen() const { return m_scale->isOpen(); }
    bool readerIsOpen() const { return m_reader->isOpen(); }

    const std::shared_ptr<DeviceField> readerPackets = std::make_shared<DeviceField>();
    const std::shared_ptr<DeviceField> scaleFrames = std::make_shared<DeviceField>();
    const std::shared_ptr<DeviceField> networkScaleText = std::make_shared<DeviceField>();

public slots:
    // Closes every device (a serial port's settings are kept in the port settings file first).
    void close();
    // Drops what the open ports still hold, after a box.
    void clearBuffers();

private:
    // The supervisor of a serial port's link, made when the port is first configured.
    LinkSupervisor* serialLink(LinkSupervisor*& link, QSerialPort* port, const QString& name);
    void supervise(LinkSupervisor& link);
    // An attempt to bring a serial port back: open again under the name it had.
    void reopen(QSerialPort* port);
    // What a scale port delivered in the first 124 ms after it was opened under `name`.
    QString TestaPortaSerial(const QString& name);
    void closeSerial(QSerialPort* port);
    // Each packet of the port replaces the field's text, or is added to it as a line.
    void watch(QSerialPort* port, PacketFramer* framer, DeviceField* field, bool keepEach);
    PacketFramer& framerOf(QSerialPort* port) { return port == m_reader ? m_readerFramer : m_scaleFramer; }
    LinkSupervisor* linkOf(QSerialPort* port) const { return port == m_reader ? m_readerLink : m_scaleLink; }

    QSerialPort* m_reader;
    QSerialPort* m_scale;
    TcpClientLink* m_networkScale;
    LinkSupervisor* m_readerLink = nullptr; // made by configureReader
    LinkSupervisor* m_scaleLink = nullptr;  // made by configureSerialScale
    PacketFramer m_readerFramer;
    PacketFramer m_scaleFramer;
};
