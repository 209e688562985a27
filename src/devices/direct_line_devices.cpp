#include "direct_line_devices.h"

#include "device_messages.h"
#include "query.h"
#include "serial_settings.h"
#include "socket_wait.h"
#include "tcp_client_link.h"
#include "windows1252.h"

#include <QSignalBlocker>
#include <QFileInfo>
#include <poll.h>

namespace {

const QString kPortSettingsFile = QStringLiteral("PORT.INI");
// What a scale sent while no box was being weighed is kept up to this many characters, far more
// than the frame assembler keeps; older text could only weigh a box that is gone.
constexpr qsizetype kScaleTextKept = 4096;

// Whether the device behind an open port has gone: the system reports a hang-up or an error on it.
bool deviceHungUp(const QSerialPort& port) {
    pollfd device{int(port.handle()), POLLIN, 0};
    if (device.fd < 0 || ::poll(&device, 1, 0) < 0)
        return true;
    return (device.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The one character of a frame's start or end, or none for code 0.
QByteArray frameCharacter(int code) {
    return code == 0 ? QByteArray() : toWindows1252(QString(QChar(char16_t(code))));
}

} // namespace

DirectLineDevices::DirectLineDevices()
    : m_reader(new QSerialPort(this)), m_scale(new QSerialPort(this)),
      m_networkScale(new TcpClientLink(QStringLiteral("Balança"), this)) {
    watch(m_reader, &m_readerFramer, readerPackets.get(), false);
    watch(m_scale, &m_scaleFramer, scaleFrames.get(), true);
    m_networkScale->received = [this](const QByteArray& bytes) {
        networkScaleText->append(fromWindows1252(bytes), kScaleTextKept);
    };
    supervise(m_networkScale->supervisor());
}

void DirectLineDevices::supervise(LinkSupervisor& link) {
    link.changed = [this](const LinkStatus& status) {
        if (linkChanged)
            linkChanged(status);
    };
}

LinkSupervisor* DirectLineDevices::serialLink(LinkSupervisor*& link, QSerialPort* port, const QString& name) {
    if (!link) {
        link = new LinkSupervisor(name, [this, port] { reopen(port); }, this);
        supervise(*link);
    }
    return link;
}

void DirectLineDevices::reopen(QSerialPort* port) {
    LinkSupervisor* link = linkOf(port);
    if (port->isOpen()) {
        link->up();
        return;
    }
    const QString path = port->portName();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        link->down(devicemessages::portMissing(path));
        return;
    }
    if (!port->open(QIODevice::ReadWrite)) {
        link->down(QStringLiteral("%1: %2").arg(path, port->errorString()));
        return;
    }
    // What the device held from before it went away is not a reading of now.
    port->clear();
    framerOf(port).reset();
    link->up();
}

DirectLineDevices::~DirectLineDevices() {
    close();
}

void DirectLineDevices::watch(QSerialPort* port, PacketFramer* framer, DeviceField* field, bool keepEach) {
    connect(port, &QSerialPort::readyRead, this, [port, framer, field, keepEach] {
        for (const QByteArray& packet : framer->feed(port->readAll())) {
            const QString text = trimBlanksAndControls(fromWindows1252(packet));
            if (!keepEach)
                field->replace(text);
            else if (!text.isEmpty()) // a trimmed frame holds no line end
                field->append(text + u'\n', kScaleTextKept);
        }
    });
    // A device that went away (a cable pulled, the other side of a pseudo-terminal closed) keeps
    // reporting the error: the port is closed, and the cycle reports the readings it lacks.
    // Closed after the signal, and quietly: the port reports every call made on a dead device as a
    // new error. A read error on a device still there is a read that found nothing (the buffers
    // were cleared between the port's notice and its read): the port stays open.
    // The link is then tried again until the device is back.
    connect(port, &QSerialPort::errorOccurred, this, [this, port, framer](QSerialPort::SerialPortError error) {
        if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
            return;
        if (error == QSerialPort::ReadError && !deviceHungUp(*port))
            return;
        QMetaObject::invokeMethod(
            port,
            [this, port, framer] {
                const QSignalBlocker quiet(port);
                const bool wasOpen = port->isOpen();
                if (wasOpen)
                    port->close();
                framer->reset();
                if (wasOpen && linkOf(port))
                    linkOf(port)->down(QStringLiteral("o dispositivo %1 saiu").arg(port->portName()));
            },
            Qt::QueuedConnection);
    });
}

bool DirectLineDevices::configureReader(const TParametrizacaoPeriferico& record, QStringList* warnings) {
    closeSerial(m_reader);
    TParametrizacaoPeriferico p = record;
    if (!p.Parametrizado) {
        CarregaConfiguracaoPorta(*m_reader, QString(), kPortSettingsFile);
        // The port names a device under /dev without the folder.
        const QString name = m_reader->portName();
        p.PortaComunicacaoLeitor =
            name.isEmpty() || name.startsWith(u'/') ? name : QStringLiteral("/dev/") + name;
    }
    LinkSupervisor* link = serialLink(m_readerLink, m_reader, QStringLiteral("Leitor"));
    if (p.Parametrizado) {
        m_reader->setPortName(serialDevicePath(p.PortaComunicacaoLeitor));
        applyReaderSerialSettings(*m_reader, p);
    }
    m_readerFramer.setStart(toWindows1252(p.StringInicioLeitor));
    m_readerFramer.setStop(toWindows1252(p.StringFimLeitor));
    if (!PortaSerialExiste(p.PortaComunicacaoLeitor)) {
        *warnings << devicemessages::portMissing(p.PortaComunicacaoLeitor);
        link->down(devicemessages::portMissing(p.PortaComunicacaoLeitor));
        return false;
    }
    if (!m_reader->open(QIODevice::ReadWrite)) {
        link->down(QStringLiteral("%1: %2").arg(p.PortaComunicacaoLeitor, m_reader->errorString()));
        return false;
    }
    m_reader->clear();
    link->up();
    return true;
}

bool DirectLineDevices::configureSerialScale(const QString& portName, const TParametrizacaoPeriferico& p,
                                             QStringList* warnings) {
    LinkSupervisor* link = serialLink(m_scaleLink, m_scale, QStringLiteral("Balança"));
    m_scaleFramer.setStart(frameCharacter(p.CaracterInicio));
    m_scaleFramer.setStop(frameCharacter(p.CaracterFim));
    closeSerial(m_scale);
    if (p.Parametrizado) {
        m_scale->setPortName(serialDevicePath(portName));
        applyScaleSerialSettings(*m_scale, p);
    } else {
        CarregaConfiguracaoPorta(*m_scale, QString(), kPortSettingsFile);
    }
    // A station without parameters has no port name: its port is set up but not opened, nor
    // watched.
    if (portName.isEmpty()) {
        link->retire();
        return false;
    }
    if (!PortaSerialExiste(portName)) {
        *warnings << devicemessages::portMissing(portName);
        link->down(devicemessages::portMissing(portName));
        return false;
    }
    if (!m_scale->open(QIODevice::ReadWrite)) {
        link->down(QStringLiteral("%1: %2").arg(portName, m_scale->errorString()));
        return false;
    }
    m_scale->clear();
    link->up();
    return true;
}

bool DirectLineDevices::configureNetworkScale(const TParametrizacaoPeriferico& p, QStringList* warnings) {
    closeSerial(m_scale);
    if (m_networkScale->open(p.balancaIP, p.balancaIpPorta))
        return true;
    if (!m_networkScale->openError().isEmpty())
        *warnings << devicemessages::openFailed(m_networkScale->address(), m_networkScale->openError());
    *warnings << devicemessages::portMissing(m_networkScale->address());
    return false;
}

QString DirectLineDevices::TestaPortaSerial(const QString& name) {
    closeSerial(m_scale);
    m_scale->setPortName(serialDevicePath(name));
    if (!m_scale->open(QIODevice::ReadWrite))
        return QString();
    // What the port brings now is the probe's, not a frame for the cycle.
    const QSignalBlocker quiet(m_scale);
    QByteArray received;
    for (int attempt = 0; attempt < 31 && received.isEmpty(); ++attempt) {
        m_scale->waitForReadyRead(4);
        received = m_scale->read(1024);
    }
    return fromWindows1252(received);
}

QStringList DirectLineDevices::comPorts() {
    QStringList names;
    for (int i = 1; i <= 20; ++i)
        names << QStringLiteral("COM%1").arg(i);
    return names;
}

void DirectLineDevices::detectScalePort(const TParametrizacaoPeriferico& p, QStringList* warnings,
                                        const QStringList& candidates) {
    if (p.detectar_porta_serial != 1)
        return;
    const QString configured = p.PortaComunicacao;
    QString found;
    if (!TestaPortaSerial(configured).isEmpty())
        found = configured;
    for (const QString& name : candidates) {
        if (!found.isEmpty())
            break;
        if (!TestaPortaSerial(name).isEmpty())
            found = name;
    }
    // The probes left the port open on the last name they tried, or closed.
    if (m_scaleLink) {
        if (m_scale->isOpen())
            m_scaleLink->up();
        else
            m_scaleLink->down(devicemessages::scaleNotFound());
    }
    if (found.isEmpty()) {
        *warnings << devicemessages::scaleNotFound();
        return;
    }
    if (found == configured || found.trimmed().isEmpty())
        return;
    Query store(QStringLiteral("begin\n"
                               "  velda_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca(\n"
                               "    :p_id_parametro_balanca_item, :p_porta);\n"
                               "end;"),
                QStringLiteral("data_base"));
    store.paramByName(QStringLiteral("p_id_parametro_balanca_item")).setAsFloat(p.id_parametro_balanca_item);
    store.paramByName(QStringLiteral("p_porta")).setAsString(found);
    store.execSQL();
}

void DirectLineDevices::closeSerial(QSerialPort* port) {
    if (!port->isOpen())
        return;
    SalvaConfiguracaoPorta(*port, QString(), kPortSettingsFile);
    const QSignalBlocker quiet(port); // a port whose device went away fails these too
    port->clear();
    port->close();
    (port == m_reader ? m_readerFramer : m_scaleFramer).reset();
}

void DirectLineDevices::close() {
    for (LinkSupervisor* link : {m_readerLink, m_scaleLink})
        if (link)
            link->retire();
    closeSerial(m_reader);
    closeSerial(m_scale);
    m_networkScale->close();
}

void DirectLineDevices::clearBuffers() {
    if (m_reader->isOpen())
        m_reader->clear();
    if (m_scale->isOpen())
        m_scale->clear();
}
