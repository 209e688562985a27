#include "serial_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <algorithm>
#include <exception>
#include <iterator>

#ifdef Q_OS_UNIX
#include <QFile>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

template <std::size_t N> std::optional<qint32> inTable(const int (&table)[N], int value) {
    if (std::find(std::begin(table), std::end(table), value) == std::end(table))
        return std::nullopt;
    return value;
}

void applySerialSettings(QSerialPort& port, std::optional<qint32> baudRate, int dataBits, double stopBits,
                         TParidadePeriferico parity, TControleFluxo flow) {
    if (baudRate)
        port.setBaudRate(*baudRate);
    if (const auto bits = serialDataBits(dataBits))
        port.setDataBits(*bits);
    port.setStopBits(serialStopBits(stopBits));
    if (const auto setting = serialParity(parity))
        port.setParity(*setting);
    if (const auto setting = serialFlowControl(flow))
        port.setFlowControl(*setting);
}

// "COM1".."COM20" in any case; the number, or 0 for any other name.
int comPortNumber(const QString& portName) {
    static const QRegularExpression pattern(QStringLiteral("^COM([1-9][0-9]?)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(portName);
    if (!match.hasMatch())
        return 0;
    const int number = match.captured(1).toInt();
    return number <= 20 ? number : 0;
}

// --- The settings file ----------------------------------------------------------------------------

const QLatin1String kGroup("PortaSerial");

struct TextValue {
    const char* text;
    int value;
};

const TextValue kParityTexts[] = {{"Nenhuma", QSerialPort::NoParity},
                                  {"Par", QSerialPort::EvenParity},
                                  {"Impar", QSerialPort::OddParity},
                                  {"Marca", QSerialPort::MarkParity},
                                  {"Espaco", QSerialPort::SpaceParity}};
const TextValue kFlowTexts[] = {{"Nenhum", QSerialPort::NoFlowControl},
                                {"Hardware", QSerialPort::HardwareControl},
                                {"Software", QSerialPort::SoftwareControl}};
const TextValue kStopBitTexts[] = {
    {"1", QSerialPort::OneStop}, {"1.5", QSerialPort::OneAndHalfStop}, {"2", QSerialPort::TwoStop}};

template <std::size_t N> QString textOf(const TextValue (&table)[N], int value) {
    for (const TextValue& entry : table) {
        if (entry.value == value)
            return QLatin1String(entry.text);
    }
    return QString::number(value);
}

template <std::size_t N> std::optional<int> valueOf(const TextValue (&table)[N], const QString& text) {
    for (const TextValue& entry : table) {
        if (text.compare(QLatin1String(entry.text), Qt::CaseInsensitive) == 0)
            return entry.value;
    }
    return std::nullopt;
}

// QSerialPort gives a device under /dev without its folder ("/dev/ttyUSB0" comes back as "ttyUSB0").
// The file keeps the whole path, so that a name read from it finds the same device again.
QString storedPortName(const QString& portName) {
#ifdef Q_OS_UNIX
    if (!portName.isEmpty() && !portName.startsWith(u'/') && comPortNumber(portName) == 0)
        return QStringLiteral("/dev/") + portName;
#endif
    return portName;
}

QString settingsPath(const QString& folder, const QString& fileName) {
    return QDir(folder.isEmpty() ? PastaTemporariaModulo() : folder).filePath(fileName);
}

} // namespace

std::optional<qint32> scaleBaudRate(int bitsPerSecond) {
    static constexpr int kRates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                     19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return inTable(kRates, bitsPerSecond);
}

std::optional<qint32> readerBaudRate(int bitsPerSecond) {
    static constexpr int kRates[] = {2400, 4800, 9600, 14400, 19200, 38400};
    return inTable(kRates, bitsPerSecond);
}

std::optional<QSerialPort::DataBits> serialDataBits(int bits) {
    switch (bits) {
    case 5:
        return QSerialPort::Data5;
    case 6:
        return QSerialPort::Data6;
    case 7:
        return QSerialPort::Data7;
    case 8:
        return QSerialPort::Data8;
    default:
        return std::nullopt;
    }
}

QSerialPort::StopBits serialStopBits(double bits) {
    if (bits == 1.0)
        return QSerialPort::OneStop;
    if (bits == 1.5)
        return QSerialPort::OneAndHalfStop;
    return QSerialPort::TwoStop;
}

std::optional<QSerialPort::Parity> serialParity(TParidadePeriferico parity) {
    switch (parity) {
    case ppNenhum:
        return QSerialPort::NoParity;
    case ppPar:
        return QSerialPort::EvenParity;
    case ppImpar:
        return QSerialPort::OddParity;
    case ppMarca:
        return QSerialPort::MarkParity;
    case ppEspaco:
        return QSerialPort::SpaceParity;
    }
    return std::nullopt;
}

std::optional<QSerialPort::FlowControl> serialFlowControl(TControleFluxo flow) {
    switch (flow) {
    case cfNenhum:
        return QSerialPort::NoFlowControl;
    case cfHardware:
        return QSerialPort::HardwareControl;
    case cfSoftware:
        return QSerialPort::SoftwareControl;
    }
    return std::nullopt;
}

void applyScaleSerialSettings(QSerialPort& port, const TParametrizacaoPeriferico& p) {
    applySerialSettings(port, scaleBaudRate(p.BitsSegundos), p.BitsDados, p.BitsParada, p.Paridade,
                        p.ControleFluxo);
}

void applyReaderSerialSettings(QSerialPort& port, const TParametrizacaoPeriferico& p) {
    applySerialSettings(port, readerBaudRate(p.BitsSegundosLeitor), p.BitsDadosLeitor, p.BitsParadaLeitor,
                        p.ParidadeLeitor, p.ControleFluxoLeitor);
}

QString serialDevicePath(const QString& portName) {
    if (portName.startsWith(u'/'))
        return portName;
#ifdef Q_OS_UNIX
    if (const int number = comPortNumber(portName))
        return QStringLiteral("/dev/ttyS%1").arg(number - 1);
#endif
    return portName;
}

bool PortaSerialExiste(const QString& portName) {
    const QString device = serialDevicePath(portName);
    if (device.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    // Only a device path names a device here; a name that maps to none is no port of this machine.
    if (!device.startsWith(u'/') || !QFileInfo::exists(device))
        return false;
    // Readable and writable by this process, without making it the process's terminal and without
    // waiting for a modem line.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
#endif
    // A port held by a QSerialPort, of this process or another, is locked (a lock file named after
    // the device, and the terminal's exclusive mode): opening it once more fails. It is let go at once.
    QSerialPort probe;
    probe.setPortName(device);
    if (!probe.open(QIODevice::ReadWrite))
        return false;
    probe.close();
    return true;
}

QString PastaTemporariaModulo() {
    const QString temporary = QDir::tempPath();
    const QString folder = temporary + QStringLiteral("/BORVANTO/");
    if (QDir().mkpath(folder))
        return folder;
    const QString fallback = temporary + QStringLiteral("/VELDA/");
    QDir().mkpath(fallback);
    return fallback;
}

void SalvaConfiguracaoPorta(const QSerialPort& port, const QString& folder, const QString& fileName) {
    try {
        QSettings file(settingsPath(folder, fileName), QSettings::IniFormat);
        file.beginGroup(kGroup);
        file.setValue(QStringLiteral("Porta"), storedPortName(port.portName()));
        file.setValue(QStringLiteral("BitsSegundos"), port.baudRate());
        file.setValue(QStringLiteral("BitsDados"), int(port.dataBits()));
        file.setValue(QStringLiteral("BitsParada"), textOf(kStopBitTexts, port.stopBits()));
        file.setValue(QStringLiteral("Paridade"), textOf(kParityTexts, port.parity()));
        file.setValue(QStringLiteral("ControleFluxo"), textOf(kFlowTexts, port.flowControl()));
        file.endGroup();
        file.sync(); // a file that cannot be written is left as it was
    } catch (const std::exception&) {
    } catch (...) {
    }
}

bool CarregaConfiguracaoPorta(QSerialPort& port, const QString& folder, const QString& fileName) {
    const QString path = settingsPath(folder, fileName);
    if (!QFileInfo(path).isFile())
        return false;
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return false;
    file.beginGroup(kGroup);
    if (!file.contains(QStringLiteral("Porta")))
        return false;

    port.setPortName(file.value(QStringLiteral("Porta")).toString());
    bool ok = false;
    const int baudRate = file.value(QStringLiteral("BitsSegundos")).toInt(&ok);
    if (ok && baudRate > 0)
        port.setBaudRate(baudRate);
    if (const auto bits = serialDataBits(file.value(QStringLiteral("BitsDados")).toInt()))
        port.setDataBits(*bits);
    if (const auto stop = valueOf(kStopBitTexts, file.value(QStringLiteral("BitsParada")).toString()))
        port.setStopBits(QSerialPort::StopBits(*stop));
    if (const auto parity = valueOf(kParityTexts, file.value(QStringLiteral("Paridade")).toString()))
        port.setParity(QSerialPort::Parity(*parity));
    if (const auto flow = valueOf(kFlowTexts, file.value(QStringLiteral("ControleFluxo")).toString()))
        port.setFlowControl(QSerialPort::FlowControl(*flow));
    return true;
}
