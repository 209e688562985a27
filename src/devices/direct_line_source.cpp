#include "direct_line_source.h"

#include "device_messages.h"
#include "device_thread.h"
#include "direct_line_devices.h"
#include "packet_framer.h"
#include "query.h"
#include "reading_string.h"
#include "scale_items_query.h"

#include <chrono>

namespace {

using Clock = DeviceField::Clock;

} // namespace

DirectLineSource::DirectLineSource() = default;

DirectLineSource::~DirectLineSource() {
    stop();
    if (m_devices)
        m_devices->linkChanged = nullptr; // the devices may go after the source
    devicethread::release(m_devices);
}

bool DirectLineSource::open(const LineSettings& line, QString* error) {
    m_devices = new DirectLineDevices;
    m_devices->linkChanged = linkForwarder();
    QStringList warnings;
    const auto sayWarnings = [&] {
        for (const QString& warning : std::as_const(warnings))
            if (warn)
                warn(warning);
        warnings.clear();
    };
    const int company = line.company.toInt();
    const auto bindStation = [&](Query& query) {
        query.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(company);
        query.paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(line.stationName);
    };

    Query defaultItem(scaleitems::Q_Balanca());
    bindStation(defaultItem);
    defaultItem.open();
    if (defaultItem.isEmpty()) {
        warnings << devicemessages::noScaleItems();
        sayWarnings();
        return false;
    }
    const int defaultItemId =
        int(defaultItem.fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asInteger());
    const int portIndex = int(defaultItem.fieldByName(QStringLiteral("INDICE")).asInteger());

    parametroPeriferico = CarregaParametrizacaoPeriferico(company, line.stationName, defaultItemId);
    if (parametroPeriferico.TerminalSemPortaSerial != 0) {
        warnings << devicemessages::noSerialPort();
        sayWarnings();
        return false;
    }

    // The station's scale ports, one per distinct port name; the default item's is the one opened.
    // Each port's item is loaded as the list is built; the record then holds the default item's
    // parameters again, which the reader, the decoder and the scale are set up from.
    Query ports(scaleitems::Q_ListaBalanca());
    bindStation(ports);
    ports.open();
    QStringList scalePorts;
    for (ports.first(); !ports.eof(); ports.next()) {
        const TParametrizacaoPeriferico item = CarregaParametrizacaoPeriferico(
            company, line.stationName,
            int(ports.fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asInteger()));
        if (item.balancaComunicacao == u"S" || item.balancaComunicacao == u"I")
            scalePorts << item.PortaComunicacao;
    }

    m_devices->configureReader(parametroPeriferico, &warnings);
    sayWarnings();
    if (parametroPeriferico.TipoRotinaBalanca == u"G")
        copyDecoderSettings();
    pesagemAtiva = false;

    if (parametroPeriferico.balancaComunicacao == u"S") {
        if (portIndex < 0 || portIndex >= scalePorts.size()) {
            *error = QStringLiteral("a balança padrão da estação (porta %1) não está na lista de balanças")
                         .arg(portIndex);
            return false;
        }
        m_devices->configureSerialScale(scalePorts.at(portIndex), parametroPeriferico, &warnings);
        sayWarnings();
        parametroPeriferico.id_parametro_balanca_item = defaultItemId;
        m_devices->detectScalePort(parametroPeriferico, &warnings);
        sayWarnings();
    } else if (parametroPeriferico.balancaComunicacao == u"I") {
        m_devices->configureNetworkScale(parametroPeriferico, &warnings);
        sayWarnings();
    }
    return true;
}

void DirectLineSource::copyDecoderSettings() {
    const TParametrizacaoPeriferico& p = parametroPeriferico;
    objBalanca.setPosicaoCaracterEstabilizacao(qint16(p.PosicoesInicioEstab));
    objBalanca.setCaracterPesoEstavel(p.CaracterEstab);
    objBalanca.setPosicaoInicioPeso(qint16(p.PosicoesInicioPeso));
    objBalanca.setTamanhoPeso(qint16(p.TamanhoString));
    objBalanca.setCasasDecimaisPeso(qint16(p.NumeroDecimais));
    objBalanca.setUtilizaEstabilizacaoBalanca(qint16(p.UtilizaEstabilizacaoBalanca));
    objBalanca.setQuantidadeVerificacoesPeso(qint16(p.QuantidadeVerificacaoPeso));
    objBalanca.setUtilizaProtocoloPrt1(p.protocoloBalancaPrix == 1);
    objBalanca.setTamanhoBuffer(qint16(p.TamanhoBuffer));
    objBalanca.setCaracterInicioString(p.CaracterInicio);
}

std::optional<ReadingSource::Reading> DirectLineSource::next() {
    DeviceField& reader = *m_devices->readerPackets;
    // Each turn starts without the last box's packet and frames: a packet that came while the
    // last box was handled is not taken, and a box is weighed only by frames received for it.
    reader.clear();
    m_devices->scaleFrames->clear();
    m_devices->networkScaleText->clear();
    objBalanca.discardAssembly();

    QString packet;
    m_waitingForReader = true;
    for (;;) {
        const std::uint64_t seen = reader.version();
        packet = trimBlanksAndControls(reader.value());
        if (m_stopped || !packet.isEmpty())
            break;
        reader.waitForNewer(seen, Clock::time_point::max()); // a packet or a stop wakes it
    }
    m_waitingForReader = false;
    if (m_stopped)
        return std::nullopt;

    Reading reading;
    if (packet.size() == 25) {
        reading.text = packet;
    } else {
        reading.text = readingstring::wrongLengthMarker();
        reading.error = ReadingError::WrongLength;
        reading.errorDetail = packet;
    }
    if (reading.error == ReadingError::None) {
        const QString serial = reading.text.mid(9, 10);
        bool isNumber = false;
        const qint64 number = serial.toLongLong(&isNumber);
        if (serial.isEmpty() || serial == u"0000000000")
            reading.error = ReadingError::NoSerial;
        int windowMs = 0;
        if (reading.error == ReadingError::None) {
            const PreLabel preLabel = findPreLabel && isNumber ? findPreLabel(number) : PreLabel{};
            if (!databaseUnavailable(reading, preLabel.unavailable)) {
                if (!preLabel.found)
                    reading.error = ReadingError::PreLabelNotFound;
                else
                    reading.lineId = preLabel.lineId;
            }
        }
        if (reading.error == ReadingError::None) {
            const Line line = findLine ? findLine(reading.lineId) : Line{};
            if (!databaseUnavailable(reading, line.unavailable) && !line.found)
                reading.error = ReadingError::LineNotFound;
            windowMs = line.weighingWindowMs;
        }
        if (reading.error == ReadingError::None) {
            const std::optional<QString> grams = weigh(windowMs);
            if (!grams)
                return std::nullopt;
            if (grams->isEmpty())
                reading.error = ReadingError::NoWeight;
            else
                reading.text += *grams + u'g';
        }
    }
    devicethread::call(m_devices, "clearBuffers");
    return reading;
}

std::optional<QString> DirectLineSource::weigh(int windowMs) {
    pesagemAtiva = true;
    if (progress)
        progress(workingText());
    const Clock::time_point closes = Clock::now() + std::chrono::milliseconds(std::max(0, windowMs));
    const bool network = parametroPeriferico.balancaComunicacao == u"I";
    DeviceField& frames = network ? *m_devices->networkScaleText : *m_devices->scaleFrames;
    // The weight of the last frame that decoded in this turn: a frame that does not decode leaves
    // it as it is, and without any the box has no weight.
    QString weight;
    for (;;) {
        const std::uint64_t seen = frames.version();
        QString decoded;
        if (network) {
            // What the scale sent goes to the frame assembler once, and every frame it completes
            // is looked at now: none is left over for a later box.
            const QStringList complete = objBalanca.completeFrames(frames.take());
            if (!complete.isEmpty())
                decoded = LeituraGenerica(complete);
        } else {
            // Every frame since the last look, one per line; a bounded field may have cut the
            // oldest one, which then does not decode.
            const QStringList received = frames.take().split(u'\n', Qt::SkipEmptyParts);
            if (!received.isEmpty())
                decoded = LeituraGenerica(received);
        }
        if (!decoded.isEmpty())
            weight = decoded;
        if (m_stopped) {
            pesagemAtiva = false;
            return std::nullopt;
        }
        if (Clock::now() >= closes)
            break;
        frames.waitForNewer(seen, closes);
    }
    pesagemAtiva = false;
    return weight.isEmpty() ? QString() : readingstring::gramsFromKilograms(weight);
}

QString DirectLineSource::LeituraGenerica(const QString& frame) {
    return LeituraGenerica(QStringList{frame});
}

QString DirectLineSource::LeituraGenerica(const QStringList& frames) {
    if (!pesagemAtiva)
        return QString();
    Peso_Gravar = 0;
    if (!waitUnlessStopped(parametroPeriferico.TempoEspera))
        return QString();
    bool decoded = false;
    for (const QString& frame : frames) {
        if (objBalanca.processarString(frame)) {
            decoded = true;
            Peso_Gravar = objBalanca.Peso();
        }
    }
    return decoded ? QString::number(Peso_Gravar, 'g', 15) : QString();
}

bool DirectLineSource::waitUnlessStopped(int ms) {
    // The scale's pause before a frame is decoded; a stop ends it.
    std::unique_lock lock(m_stopMutex);
    m_stopSignal.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)),
                          [this] { return m_stopped.load(); });
    return !m_stopped;
}

void DirectLineSource::stop() {
    {
        std::lock_guard lock(m_stopMutex);
        m_stopped = true;
    }
    m_stopSignal.notify_all();
    if (m_devices) {
        m_devices->readerPackets->stop();
        m_devices->scaleFrames->stop();
        m_devices->networkScaleText->stop();
    }
}

void DirectLineSource::close() {
    devicethread::call(m_devices, "close");
}

QString DirectLineSource::waitingText() const {
    return QStringLiteral("ERP Disponível - Aguardando...");
}

QString DirectLineSource::workingText() const {
    return QStringLiteral("Lendo Peso...");
}
