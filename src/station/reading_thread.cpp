#include "reading_thread.h"

#include "box_pipeline.h"
#include "query.h"
#include "station_queries.h"

namespace {

// How long the cycle waits for the line to take an answer before it goes on without it.
constexpr int kAnswerTimeoutMs = 5000;

} // namespace

TThreadLeitura::TThreadLeitura(const CycleContext& context)
    : m_context(context), m_source(ReadingSource::forLink(context.link, context.lastMessage)) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    m_source->log = [this](const QString& line) { emit monitorLine(line); };
}

TThreadLeitura::~TThreadLeitura() {
    requestStop();
    wait();
}

bool TThreadLeitura::openDevices() {
    Query line(stationsql::Q_LinhaProducao());
    line.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(m_context.lineId);
    line.open();
    ReadingSource::LineSettings settings;
    settings.host = line.fieldByName(QStringLiteral("host_automatizacao")).asString().trimmed();
    settings.port = int(line.fieldByName(QStringLiteral("port_automatizacao")).asInteger());
    QString error;
    if (m_source->open(settings, &error))
        return true;
    emit warning(QStringLiteral("Não foi possível abrir a porta de comunicação \"") + error);
    return false;
}

void TThreadLeitura::requestStop() {
    m_stop = true;
    requestInterruption();
    m_source->stop();
}

void TThreadLeitura::run() {
    try {
        Execute();
    } catch (const std::exception& e) {
        // Every box catches its own failures; this is a failure between boxes.
        log(QStringLiteral("Erro: ") + QString::fromUtf8(e.what()));
        markFailed();
    }
    // The end of the cycle, after a stop or a failure: the devices close on their own thread,
    // after any answer still on its way.
    m_source->close();
    m_stop = true;
    emit ended(m_failed);
}

void TThreadLeitura::Execute() {
    BoxPipeline pipeline(m_context, m_source->traits());
    pipeline.setLog([this](const QString& text) { log(text); },
                    [this](const QString& text) { emit problemNoted(text); });
    log(QStringLiteral("Inicio do Execute "));
    log(QStringLiteral("Passo DSR = 1 "));
    showWaiting();
    log(QStringLiteral("Inicia While"));
    while (!stopRequested()) {
        log(QStringLiteral("Inicia ZeraVariaveisThread"));
        const std::optional<ReadingSource::Reading> reading = m_source->next();
        if (!reading)
            continue; // stopped while waiting
        log(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + reading->text);
        log(QStringLiteral("Passo DSR = 0 "));
        showWorking();
        const BoxOutcome outcome = pipeline.run(reading->text);
        answerLine(*reading, outcome.answer);
        if (outcome.failed) {
            markFailed();
            emit boxHandled();
            return;
        }
        showWaiting();
        if (outcome.accepted)
            log(QStringLiteral("Setado DSR = 1"));
        emit boxHandled();
    }
}

void TThreadLeitura::answerLine(const ReadingSource::Reading& reading, const QString& text) {
    if (!m_source->traits().answersEveryBox)
        return;
    QString why;
    if (!m_source->answer(reading, text, kAnswerTimeoutMs, &why))
        emit problemNoted(QStringLiteral("Resposta não entregue à esteira (%1): %2").arg(why, text));
}

void TThreadLeitura::showWaiting() {
    const QString text = m_source->waitingText();
    if (!text.isEmpty())
        emit progressChanged(text);
}

void TThreadLeitura::showWorking() {
    const QString text = m_source->workingText();
    if (!text.isEmpty())
        emit progressChanged(text);
}
