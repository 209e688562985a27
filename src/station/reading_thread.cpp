#include "reading_thread.h"

#include "box_pipeline.h"
#include "box_records.h"
#include "box_unit.h"
#include "cycle_queries.h"
#include "database_error.h"
#include "error_codes.h"
#include "query.h"
#include "station_queries.h"

#include <QMetaObject>
#include <QScopeGuard>

namespace {

// How long the cycle waits for the line to take an answer before it goes on without it.
constexpr int kAnswerTimeoutMs = 5000;

// The pre-label a bound lookup finds, if any.
ReadingSource::PreLabel preLabelFound(Query& preLabel) {
    preLabel.open();
    ReadingSource::PreLabel found;
    found.found = !preLabel.isEmpty();
    if (found.found) {
        found.serial = preLabel.fieldByName(QStringLiteral("id_pre_etiqueta")).asInteger();
        found.lineId = int(preLabel.fieldByName(QStringLiteral("id_linha_producao")).asInteger());
    }
    return found;
}

} // namespace

TThreadLeitura::TThreadLeitura(const CycleContext& context)
    : m_context(context), m_source(ReadingSource::forLink(context.link, context.lastMessage)),
      m_database(std::make_unique<LinkSupervisor>(QStringLiteral("Banco de dados"))) {
    m_source->log = [this](QString line) { log(std::move(line)); };
    m_source->ignored = [this](QString reading) { report({Report::Ignored, std::move(reading)}); };
    m_source->progress = [this](QString text) { showProgress(std::move(text)); };
    m_source->dropped = [this](QString line) { noteProblem(std::move(line)); };
    m_source->linkChanged = [this](LinkStatus link) {
        Report r{Report::LinkChanged, QString()};
        r.link = std::move(link);
        report(std::move(r));
    };
    m_database->changed = m_source->linkChanged;
    lendLookups();
}

void TThreadLeitura::lendLookups() {
    // A database that is busy or away does not end the cycle here: the link says so in its
    // reading, and the box is rejected as one the database could not take.
    const auto guarded = [](auto lookup) {
        using Result = decltype(lookup());
        try {
            return lookup();
        } catch (const std::exception& e) {
            if (!DatabaseError::isUnavailability(e))
                throw;
            Result unavailable;
            unavailable.unavailable = QString::fromUtf8(e.what());
            return unavailable;
        }
    };
    m_source->findPreLabel = [guarded](qint64 serial) {
        return guarded([&] {
            Query preLabel(cyclesql::preLabelOfReader());
            preLabel.paramByName(QStringLiteral("id_pre_etiqueta")).setAsFloat(double(serial));
            return preLabelFound(preLabel);
        });
    };
    m_source->findPreLabelByCode = [guarded](const QString& code) {
        return guarded([&] {
            Query preLabel(cyclesql::preLabelOfConveyorCode());
            preLabel.paramByName(QStringLiteral("vIdAlfanumerico"))
                .setAsString(code.isEmpty() ? QStringLiteral("0") : code);
            return preLabelFound(preLabel);
        });
    };
    m_source->findLine = [guarded](int lineId) {
        return guarded([&] {
            Query line(stationsql::Q_LinhaProducao());
            line.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(lineId);
            line.open();
            ReadingSource::Line found;
            found.found = !line.isEmpty();
            if (found.found)
                found.weighingWindowMs = int(line.fieldByName(QStringLiteral("timeout_pesagem")).asInteger());
            return found;
        });
    };
}

TThreadLeitura::~TThreadLeitura() {
    requestStop();
    wait();
    // The source's devices may report their last change after the cycle has gone.
    m_source->linkChanged = nullptr;
    m_database->changed = nullptr;
}

bool TThreadLeitura::openDevices(QStringList* warnings) {
    Query line(stationsql::Q_LinhaProducao());
    line.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(m_context.lineId);
    line.open();
    ReadingSource::LineSettings settings;
    settings.host = line.fieldByName(QStringLiteral("host_automatizacao")).asString().trimmed();
    settings.port = int(line.fieldByName(QStringLiteral("port_automatizacao")).asInteger());
    if (m_context.lineId == 0 && m_context.link == ConveyorLink::Aplipack) {
        settings.host = m_context.allLinesConveyorHost;
        settings.port = m_context.allLinesConveyorPort;
    }
    settings.company = m_context.company;
    settings.stationName = m_context.stationName;
    QStringList said;
    m_source->warn = [&said](QString text) { said << std::move(text); };
    m_source->startUpFailed = [this, &said](ReadingSource::StartUpFailure failure, const QString&) {
        startUpFailed(failure, &said);
    };
    QString error;
    const bool opened = m_source->open(settings, &error);
    m_source->warn = nullptr;
    m_source->startUpFailed = nullptr;
    if (!opened && !error.isEmpty())
        said << QStringLiteral("Não foi possível abrir a porta de comunicação: ") + error;
    if (warnings)
        *warnings = said;
    return opened;
}

void TThreadLeitura::start() {
    State expected = State::NotStarted;
    if (m_state.compare_exchange_strong(expected, State::Running))
        m_thread = std::thread([this] { run(); });
}

void TThreadLeitura::wait() {
    if (m_thread.joinable())
        m_thread.join();
}

void TThreadLeitura::requestStop() {
    m_stop = true;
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
    m_state = State::Finished;
    report({Report::Ended, QString(), m_failed});
}

void TThreadLeitura::report(Report report) {
    Crossing crossing;
    crossing.kind = report.kind;
    crossing.text = report.text.toStdU16String();
    crossing.failed = report.failed;
    if (report.kind == Report::BoxDone) {
        const BoxReport& box = report.box;
        crossing.boxAtMs = box.at.toMSecsSinceEpoch();
        crossing.reading = box.reading.toStdU16String();
        crossing.boxNumber = box.boxNumber.toStdU16String();
        crossing.error = box.error.toStdU16String();
        crossing.answer = box.answer.toStdU16String();
        crossing.labelPort = box.labelPort.toStdU16String();
        crossing.accepted = box.accepted;
        crossing.boxFailed = box.failed;
        crossing.answerDelivered = box.answerDelivered;
        crossing.netWeight = box.netWeight;
    }
    if (report.kind == Report::LinkChanged) {
        const LinkStatus& link = report.link;
        crossing.linkName = link.name.toStdU16String();
        crossing.linkReason = link.reason.toStdU16String();
        crossing.linkState = link.state;
        crossing.linkSinceMs = link.since.toMSecsSinceEpoch();
        crossing.linkDownMs = link.downMs;
        crossing.linkReconnections = link.reconnections;
    }
    bool first = false;
    {
        std::lock_guard lock(m_reportsMutex);
        first = m_reports.empty();
        m_reports.push_back(std::move(crossing));
    }
    if (first)
        // By name, not as a functor: nothing is handed over but the call itself.
        QMetaObject::invokeMethod(this, "deliverReports", Qt::QueuedConnection);
}

void TThreadLeitura::deliverReports() {
    std::vector<Crossing> crossings;
    {
        std::lock_guard lock(m_reportsMutex);
        crossings.swap(m_reports);
    }
    for (const Crossing& c : crossings) {
        Report r{c.kind, QString::fromStdU16String(c.text), c.failed};
        if (c.kind == Report::BoxDone) {
            r.box.at = QDateTime::fromMSecsSinceEpoch(c.boxAtMs);
            r.box.reading = QString::fromStdU16String(c.reading);
            r.box.boxNumber = QString::fromStdU16String(c.boxNumber);
            r.box.error = QString::fromStdU16String(c.error);
            r.box.answer = QString::fromStdU16String(c.answer);
            r.box.labelPort = QString::fromStdU16String(c.labelPort);
            r.box.accepted = c.accepted;
            r.box.failed = c.boxFailed;
            r.box.answerDelivered = c.answerDelivered;
            r.box.netWeight = c.netWeight;
        }
        if (c.kind == Report::LinkChanged) {
            r.link.name = QString::fromStdU16String(c.linkName);
            r.link.reason = QString::fromStdU16String(c.linkReason);
            r.link.state = c.linkState;
            r.link.since = QDateTime::fromMSecsSinceEpoch(c.linkSinceMs);
            r.link.downMs = c.linkDownMs;
            r.link.reconnections = c.linkReconnections;
        }
        switch (r.kind) {
        case Report::Progress:
            emit progressChanged(r.text);
            break;
        case Report::MonitorLine:
            emit monitorLine(r.text);
            break;
        case Report::Problem:
            emit problemNoted(r.text);
            break;
        case Report::BoxDone:
            emit boxReported(r.box);
            break;
        case Report::Ignored:
            emit readingIgnored(r.text);
            break;
        case Report::StationFree:
        case Report::StationBusy:
            m_source->handshake(r.kind == Report::StationFree);
            break;
        case Report::BoxHandled:
            emit boxHandled();
            break;
        case Report::LinkChanged:
            emit linkChanged(r.link);
            break;
        case Report::Ended:
            emit ended(r.failed);
            // Freed after the station has heard of the end, which it receives queued.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    wait();
                    deleteLater();
                },
                Qt::QueuedConnection);
            break;
        }
    }
}

void TThreadLeitura::Execute() {
    BoxPipeline pipeline(m_context, m_source->traits());
    pipeline.setLog([this](QString text) { log(std::move(text)); },
                    [this](QString text) { noteProblem(std::move(text)); });
    pipeline.setStopRequested([this] { return stopRequested(); });
    pipeline.setDatabaseLink(m_database.get());
    // The database answered while the line was opened; the failure records it could not take
    // meanwhile are written before the cycle ends, if it takes them then.
    m_database->up();
    const auto lastRecords = qScopeGuard([&] {
        pipeline.writePendingFailures();
        m_database->retire();
    });
    log(QStringLiteral("Inicio do Execute "));
    log(QStringLiteral("Passo DSR = 1 "));
    stationFree();
    log(QStringLiteral("Inicia While"));
    while (!stopRequested()) {
        log(QStringLiteral("Inicia ZeraVariaveisThread"));
        const std::optional<ReadingSource::Reading> reading = m_source->next();
        if (!reading)
            continue; // stopped while waiting
        // A reading that failed before it had any text (the PLC's identifier unreadable) is
        // recorded as rejected without the station going busy for it.
        if (!reading->text.isEmpty()) {
            log(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + reading->text);
            log(QStringLiteral("Passo DSR = 0 "));
            stationBusy();
        }
        const BoxOutcome outcome = pipeline.run(*reading);
        bool answered = answerLine(*reading, outcome.answer);
        if (!outcome.labelAnswer.isEmpty())
            answered = answerLine(*reading, outcome.labelAnswer) && answered;
        reportBox(reading->text, outcome, answered);
        if (outcome.failed) {
            markFailed();
            report({Report::BoxHandled, QString()});
            return;
        }
        stationFree();
        if (outcome.accepted)
            log(QStringLiteral("Setado DSR = 1"));
        report({Report::BoxHandled, QString()});
    }
}

bool TThreadLeitura::answerLine(const ReadingSource::Reading& reading, const QString& text) {
    if (!m_source->traits().answersEveryBox)
        return true;
    QString why;
    if (m_source->answer(reading, text, kAnswerTimeoutMs, &why))
        return true;
    noteProblem(QStringLiteral("Resposta não entregue à esteira (%1): %2").arg(why, text));
    return false;
}

void TThreadLeitura::reportBox(const QString& reading, const BoxOutcome& outcome, bool answered) {
    Report r{Report::BoxDone, QString()};
    r.box.at = QDateTime::currentDateTime();
    r.box.reading = reading;
    r.box.accepted = outcome.accepted;
    r.box.failed = outcome.failed;
    r.box.boxNumber = outcome.boxNumber;
    r.box.netWeight = outcome.netWeight;
    r.box.error = outcome.error;
    r.box.labelPort = outcome.labelPort;
    if (m_source->traits().answersEveryBox)
        r.box.answer = outcome.labelAnswer.isEmpty()
                           ? outcome.answer
                           : outcome.answer + QStringLiteral(" / ") + outcome.labelAnswer;
    r.box.answerDelivered = answered;
    report(std::move(r));
}

// The station's state as its line sees it: the progress text, and on a line with a handshake the
// tag write, queued to the main thread.
void TThreadLeitura::stationFree() {
    showProgress(m_source->waitingText());
    if (m_source->traits().hasHandshake)
        report({Report::StationFree, QString()});
}

void TThreadLeitura::stationBusy() {
    showProgress(m_source->workingText());
    if (m_source->traits().hasHandshake)
        report({Report::StationBusy, QString()});
}

void TThreadLeitura::startUpFailed(ReadingSource::StartUpFailure failure, QStringList* warnings) {
    using Failure = ReadingSource::StartUpFailure;
    markFailed();
    if (failure == Failure::ConnectionRefused)
        *warnings << errorText(ErrorCode::ERROR_9995);
    if (failure == Failure::ConnectionRefused || failure == Failure::Connection)
        return;
    // A tag's record names no line: the set-up has not read a box yet.
    Box box;
    box.lineId = failure == Failure::Tag ? 0 : m_context.lineId;
    Query parameters(stationsql::Q_Parametros());
    BoxRecords records(m_context, parameters);
    BoxUnit unit(Query().session());
    records.insertProductionRecord(
        box, QVariant(), errorText(failure == Failure::Tag ? ErrorCode::ERROR_9996 : ErrorCode::ERROR_9994),
        unit);
    unit.commit();
}

// Links without texts of their own (the PLC's handshake is on its tags) leave the text as it is.
void TThreadLeitura::showProgress(QString text) {
    if (!text.isEmpty())
        report({Report::Progress, std::move(text)});
}
