#include "serial_line_peer.h"

#include "arguments.h"
#include "box_feeder.h"
#include "network_scale_peer.h"
#include "pre_label_boxes.h"
#include "production_record_watch.h"
#include "pseudo_terminal.h"
#include "query_helpers.h"
#include "scale_reader_settings.h"
#include "session.h"
#include "simulated_line.h"
#include "simulator_console.h"
#include "stop_signals.h"
#include "windows1252.h"

#include <QFile>
#include <QRegularExpression>
#include <cmath>

namespace {

// The station opens its ports when its cycle starts and, a moment later, its reading thread clears
// the last packet before it waits for one: a packet sent in between would be lost. The same holds
// between boxes, from a box's record to the end of the station's turn.
constexpr int kFirstBoxDelayMs = 1000;
constexpr int kBetweenBoxesMs = 500;
constexpr int kPacketSize = 25;

// A reading "<25 characters><grams>g" of a file: its packet and weight.
SerialLinePeer::Box boxOfReading(const QString& reading, const QString& file, int lineNumber) {
    static const QRegularExpression weight(QStringLiteral("^(\\d+)g$"));
    const auto match = weight.match(reading.mid(kPacketSize));
    if (reading.size() <= kPacketSize || !match.hasMatch())
        throw UsageError(QStringLiteral("a linha %1 de %2 não é uma leitura: 25 caracteres, o peso em gramas "
                                        "e \"g\" (%3)")
                             .arg(lineNumber)
                             .arg(file, reading));
    return {reading.left(kPacketSize), match.captured(1).toLongLong()};
}

// A port the simulator can play: a path, where it links its pseudo-terminal.
void requirePath(const QString& port, const QString& what) {
    if (port.isEmpty())
        throw std::runtime_error(
            QStringLiteral("a estação não tem porta %1 configurada").arg(what).toStdString());
    if (!port.contains(u'/'))
        throw std::runtime_error(QStringLiteral("a porta %1 da estação é \"%2\", não um caminho: o simulador "
                                                "liga seus pseudo-terminais em caminhos (ex.: /tmp/balanca)")
                                     .arg(what, port)
                                     .toStdString());
}

ScaleFrameLayout frameWithOptions(ScaleFrameLayout frame, const Arguments& options) {
    frame.startCode = options.number(QStringLiteral("--frame-start"), frame.startCode, 0);
    frame.endCode = options.number(QStringLiteral("--frame-end"), frame.endCode, 0);
    frame.weightPosition = options.number(QStringLiteral("--weight-pos"), frame.weightPosition, 1);
    frame.weightSize = options.number(QStringLiteral("--weight-size"), frame.weightSize, 1);
    frame.decimals = options.number(QStringLiteral("--decimals"), frame.decimals, 0);
    frame.stablePosition = options.number(QStringLiteral("--stable-pos"), frame.stablePosition, 0);
    frame.frameLength = options.number(QStringLiteral("--frame-length"), frame.frameLength, 0);
    if (options.has(QStringLiteral("--stable-char"))) {
        const QString c = options.value(QStringLiteral("--stable-char"));
        if (c.size() > 1)
            throw options.error(QStringLiteral("--stable-char espera um caractere, não '%1'").arg(c));
        frame.stableChar = c;
    }
    return frame;
}

// --weight KG: what the scale shows while a --reader-packet is read.
qint64 packetWeightGrams(const Arguments& options) {
    if (!options.has(QStringLiteral("--weight")))
        return 20000;
    bool ok = false;
    const double kg = options.value(QStringLiteral("--weight")).replace(u',', u'.').toDouble(&ok);
    if (!ok || kg < 0)
        throw options.error(QStringLiteral("--weight espera um peso em kg, não '%1'")
                                .arg(options.value(QStringLiteral("--weight"))));
    return std::llround(kg * 1000);
}

} // namespace

int SerialLinePeer::simulate(const Arguments& options, const FeedOptions& feed, const SimulatedLine& line,
                             Session& session) {
    const QString station = GetStationName();
    const auto settings = ScaleReaderSettings::load(session, station, line.company);
    if (!settings) {
        simulatorErr() << "station: a estação " << station << " não tem balança nem leitor parametrizados na "
                       << "empresa " << line.company << " (velda_pcp.parametro_balanca)" << Qt::endl;
        return 2;
    }
    if (!settings->networkScale &&
        settings->communication.compare(QStringLiteral("S"), Qt::CaseInsensitive) != 0) {
        simulatorErr() << "station: a balança padrão da estação " << station
                       << " não é serial (S) nem de rede (I): "
                       << "a comunicação é \"" << settings->communication << '"' << Qt::endl;
        return 2;
    }
    const ScaleFrameLayout frame = frameWithOptions(settings->frame, options);
    if (const QString problem = frame.problem(); !problem.isEmpty()) {
        simulatorErr() << "station: a mensagem da balança não leva o peso: " << problem << Qt::endl;
        return 2;
    }
    const int scaleEveryMs = options.number(QStringLiteral("--scale-every"), 100, 1);
    const int stationWaitMs = options.number(QStringLiteral("--connect-wait"), 60000, 1);

    QVector<Box> boxes;
    QVector<FedBox> fed;
    if (options.has(QStringLiteral("--reader-packet"))) {
        const QString packet = options.value(QStringLiteral("--reader-packet"));
        boxes << Box{packet, packetWeightGrams(options)};
        fed << FedBox{packet, preLabelOfReading(packet)};
    } else if (!feed.file.isEmpty()) {
        QFile file(feed.file);
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError(QStringLiteral("não foi possível ler o arquivo %1").arg(feed.file));
        int lineNumber = 0;
        for (const QString& text : QString::fromUtf8(file.readAll()).split(u'\n')) {
            ++lineNumber;
            const QString reading = text.trimmed();
            if (reading.isEmpty())
                continue;
            boxes << boxOfReading(reading, feed.file, lineNumber);
            fed << FedBox{reading, preLabelOfReading(reading)};
        }
    } else {
        for (const PreLabelBox& b : freePreLabelBoxes(session, line.id)) {
            const QString reading = readingText(b.product, b.serial, b.pieces, b.grams);
            boxes << Box{reading.left(kPacketSize), b.grams};
            fed << FedBox{reading, b.serial};
        }
    }
    session.close();
    const qsizetype sent = boxesToSend(boxes.size(), feed, line.id, QStringLiteral("leituras"));
    if (sent == 0)
        return 1;
    boxes.resize(sent);
    fed.resize(sent);
    for (qsizetype i = 0; i < boxes.size(); ++i)
        if (!frame.fits(boxes[i].grams)) {
            simulatorErr() << "station: o peso de " << fed[i].shown << " não cabe nos " << frame.weightSize
                           << " dígitos da balança com " << frame.decimals << " decimais" << Qt::endl;
            return 2;
        }

    // The stopSignals are caught before the links exist, so that a Ctrl+C never leaves one behind.
    const StopSignals stopSignals;
    std::unique_ptr<SerialLinePeer> peer;
    try {
        peer = std::make_unique<SerialLinePeer>(*settings, frame, boxes, scaleEveryMs);
    } catch (const std::runtime_error& e) {
        simulatorErr() << "station: " << QString::fromUtf8(e.what()) << Qt::endl;
        return 2;
    }
    simulatorOut() << "Linha " << line.id << " (" << line.description << "): " << peer->address()
                   << "; aguardando a estação abrir as portas (station run --line " << line.id << ")"
                   << Qt::endl;
    const ProductionRecordWatch watch(line.databasePath, line.id);
    FeedTiming timing;
    timing.stationWaitMs = stationWaitMs;
    timing.firstBoxDelayMs = kFirstBoxDelayMs;
    timing.betweenBoxesMs = kBetweenBoxesMs;
    timing.intervalMs = feed.intervalMs;
    timing.dropEveryMs = feed.dropEveryMs;
    timing.downForMs = feed.downForMs;
    timing.recordWaitMs = FeedTiming::recordWaitAfterWeighing(line.weighingTimeoutMs);
    BoxFeeder feeder(*peer, fed, watch, timing, line.description, stopSignals);
    return feeder.run();
}

SerialLinePeer::SerialLinePeer(const ScaleReaderSettings& settings, const ScaleFrameLayout& frame,
                               const QVector<Box>& boxes, int scaleEveryMs)
    : m_settings(settings), m_frame(frame), m_boxes(boxes), m_readerStart(settings.readerStart),
      m_readerStop(settings.readerStop) {
    requirePath(settings.readerPort, QStringLiteral("do leitor"));
    if (!settings.networkScale) {
        requirePath(settings.scalePort, QStringLiteral("da balança"));
        if (settings.scalePort == settings.readerPort)
            throw std::runtime_error(QStringLiteral("a balança e o leitor estão na mesma porta, %1")
                                         .arg(settings.scalePort)
                                         .toStdString());
    }
    QObject::connect(&m_scaleTimer, &QTimer::timeout, &m_scaleTimer, [this] { writeScaleFrame(); });
    m_scaleTimer.setInterval(scaleEveryMs);
    openDevices();
}

void SerialLinePeer::openDevices() {
    const ScaleReaderSettings& settings = m_settings;
    m_reader = std::make_unique<PseudoTerminal>(settings.readerPort);
    m_reader->onStationOpened = [this] {
        if (stationChanged)
            stationChanged();
    };
    if (settings.networkScale) {
        const QString address =
            settings.scaleAddress.isEmpty() ? QStringLiteral("127.0.0.1") : settings.scaleAddress;
        m_networkScale = std::make_unique<NetworkScalePeer>(address, settings.scaleNetworkPort);
        m_networkScale->onClientsChanged = [this] {
            if (stationChanged)
                stationChanged();
        };
    } else {
        m_serialScale = std::make_unique<PseudoTerminal>(settings.scalePort);
        m_serialScale->onStationOpened = [this] {
            if (stationChanged)
                stationChanged();
        };
    }
    m_scaleTimer.start();
    writeScaleFrame();
}

// The reader and the scale go away, as devices unplugged (or a network scale restarting), and
// come back under the same names.
bool SerialLinePeer::drop() {
    m_scaleTimer.stop();
    m_reader.reset();
    m_serialScale.reset();
    m_networkScale.reset();
    return true;
}

void SerialLinePeer::restore() {
    openDevices();
}

SerialLinePeer::~SerialLinePeer() = default;

bool SerialLinePeer::stationReady() const {
    if (!m_reader)
        return false;
    const bool scaleReady = m_serialScale ? m_serialScale->stationOpened() : m_networkScale->hasClients();
    return m_reader->stationOpened() && scaleReady;
}

QString SerialLinePeer::stationMissing(int waitedMs) const {
    QStringList missing;
    if (!m_reader->stationOpened())
        missing << QStringLiteral("a porta do leitor, %1,").arg(m_reader->linkPath());
    if (m_serialScale && !m_serialScale->stationOpened())
        missing << QStringLiteral("a porta da balança, %1,").arg(m_serialScale->linkPath());
    if (m_networkScale && !m_networkScale->hasClients())
        missing << QStringLiteral("a balança em rede, %1,").arg(m_networkScale->address());
    return QStringLiteral("a estação não abriu %1 em %2 s; inicie a estação (station run) com o simulador "
                          "rodando: ela abre as portas ao começar o ciclo")
        .arg(missing.join(QStringLiteral(" nem ")))
        .arg(waitedMs / 1000.0);
}

void SerialLinePeer::sendBox(qsizetype index) {
    // The box goes onto the scale, then past the reader.
    m_grams = m_boxes[index].grams;
    writeScaleFrame();
    m_reader->write(toWindows1252(m_readerStart + m_boxes[index].packet + m_readerStop));
}

void SerialLinePeer::boxOver() {
    m_grams = 0;
    writeScaleFrame();
}

QString SerialLinePeer::address() const {
    if (!m_reader) // dropped
        return QStringLiteral("leitor %1, balança %2")
            .arg(m_settings.readerPort, m_settings.networkScale ? QString::number(m_settings.scaleNetworkPort)
                                                                : m_settings.scalePort);
    return QStringLiteral("leitor %1, balança %2")
        .arg(m_reader->linkPath(), m_serialScale ? m_serialScale->linkPath() : m_networkScale->address());
}

// Nothing goes out while the devices are dropped.
void SerialLinePeer::writeScaleFrame() {
    if (m_serialScale)
        m_serialScale->write(m_frame.serialFrame(m_grams));
    else if (m_networkScale)
        m_networkScale->send(m_frame.networkFrame(m_grams));
}
