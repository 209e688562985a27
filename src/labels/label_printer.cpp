#include "label_printer.h"

#include "database_error.h"
#include "label_job.h"
#include "layout_usage.h"
#include "printer_error.h"
#include "session.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the thread waits before it looks at a database that was busy or away again.
constexpr std::chrono::milliseconds kDatabaseRetry{1000};
// How often a printer with labels waiting counts them.
constexpr std::chrono::milliseconds kCountEvery{1000};

bool boxRecordExists(Session& session, qint64 id) {
    return session
               .run(QStringLiteral("select count(*) from velda_pcp.lote_entrada where id_lote_entrada = :id"),
                    {{QStringLiteral("id"), qlonglong(id)}})
               .rows[0][0]
               .toInt() > 0;
}

} // namespace

LabelPrinter::LabelPrinter(QString databaseName, QString station, QString port)
    : m_databaseName(std::move(databaseName)), m_station(std::move(station)), m_port(std::move(port)),
      m_link(QStringLiteral("Impressora")) {}

LabelPrinter::~LabelPrinter() {
    stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LabelPrinter::start() {
    m_thread = std::thread([this] { run(); });
}

void LabelPrinter::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_idle = false;
    }
    m_wake.notify_all();
}

void LabelPrinter::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_settled.notify_all();
}

bool LabelPrinter::sleepUntil(Clock::time_point until, bool wakeEnds) {
    std::unique_lock lock(m_mutex);
    m_wake.wait_until(lock, until, [&] { return m_stop || (wakeEnds && m_woken); });
    return !m_stop;
}

void LabelPrinter::settled(qint64 handledThrough) {
    {
        std::lock_guard lock(m_mutex);
        if (handledThrough > m_handledThrough)
            m_handledThrough = handledThrough;
    }
    m_settled.notify_all();
}

LabelPrinter::Wait LabelPrinter::waitForLabel(qint64 id, const std::function<bool()>& giveUp) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_handledThrough >= id)
            return Wait::Done;
        // A printer that is away does not hold the line: the label goes when it is back.
        if (m_link.status().state == LinkState::Reconnecting)
            return Wait::PrinterDown;
        if (m_stop || (giveUp && giveUp()))
            return Wait::GivenUp;
        m_settled.wait_for(lock, std::chrono::milliseconds(100));
    }
}

bool LabelPrinter::waitIdle(int timeoutMs) {
    wake();
    std::unique_lock lock(m_mutex);
    return m_settled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_idle || m_stop; }) &&
           m_idle;
}

void LabelPrinter::run() {
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            m_woken = false;
        }
        Session* session = Session::find(m_databaseName);
        std::optional<JournalLabel> label;
        try {
            if (!session)
                throw DatabaseError(DatabaseError::Category::Connection, QStringLiteral("sem sessão"));
            LabelJournal journal(*session);
            label = journal.nextQueued(m_station, m_port);
            // The queue's length is for the screen: counted at most once a second, not per label
            // (a long backlog would be counted whole for each of its labels).
            if (!label) {
                m_queued = 0;
            } else if (Clock::now() >= m_nextCount) {
                m_queued = journal.queuedCount(m_station, m_port);
                m_nextCount = Clock::now() + kCountEvery;
            }
        } catch (const std::exception&) {
            // A database that is busy or away keeps the labels where they are, in the journal.
            if (!sleepUntil(Clock::now() + kDatabaseRetry, false))
                return;
            continue;
        }
        if (!label) {
            {
                std::lock_guard lock(m_mutex);
                m_idle = !m_woken;
            }
            m_settled.notify_all();
            if (!sleepUntil(Clock::now() + kIdlePoll, true))
                return;
            continue;
        }
        // A printer that is away is tried again once its back-off has passed.
        if (m_link.status().state == LinkState::Reconnecting && !m_link.attemptDue()) {
            if (!sleepUntil(m_link.nextAttemptAt(), false))
                return;
            continue;
        }
        if (sendOne(*session, *label)) {
            const int pause = TGeraEtiquetaTesteira::pauseAfterPrintMs();
            if (pause > 0 && !sleepUntil(Clock::now() + std::chrono::milliseconds(pause), false))
                return;
        }
    }
}

bool LabelPrinter::sendOne(Session& session, const JournalLabel& label) {
    LabelJournal journal(session);
    try {
        if (label.content.isEmpty() || (label.boxRecordId > 0 && !boxRecordExists(session, label.boxRecordId))) {
            const QString why = label.content.isEmpty()
                                    ? QStringLiteral("a etiqueta não tem texto")
                                    : QStringLiteral("o registro da caixa %1 não existe mais").arg(label.boxNumber);
            journal.markFailed(label.id, why);
            settled(label.id);
            if (problem)
                problem(QStringLiteral("Etiqueta %1 deixada de lado: %2.").arg(label.boxNumber, why));
            return false;
        }
    } catch (const std::exception&) {
        return false; // the database again: looked at on the next turn
    }

    try {
        TGeraEtiquetaTesteira::send({label.via, label.content}, m_port);
    } catch (const std::exception& e) {
        QString reason = QString::fromUtf8(e.what());
        if (const auto* printer = dynamic_cast<const PrinterError*>(&e); printer && !printer->detail().isEmpty())
            reason += QStringLiteral(" (%1)").arg(printer->detail());
        try {
            journal.noteFailedAttempt(label.id, reason);
        } catch (const std::exception&) {
            // The attempt is only counted; the label still waits.
        }
        m_link.down(QStringLiteral("%1: %2").arg(m_port, reason));
        m_settled.notify_all();
        if (!m_toldDown && problem)
            problem(QStringLiteral("Impressora %1: %2 As etiquetas ficam na fila e saem quando ela voltar.")
                        .arg(m_port, reason));
        m_toldDown = true;
        return false;
    }

    // The label left: it is marked so before anything else, or it would go again. A database that
    // cannot take the mark now is asked again until it does (or the station stops).
    for (;;) {
        try {
            journal.markSent(label);
            break;
        } catch (const std::exception&) {
            if (!sleepUntil(Clock::now() + kDatabaseRetry, false))
                return false;
        }
    }
    if (label.layoutId != 0 && !label.reprint) {
        try {
            stampLayoutUse(m_databaseName, double(label.layoutId));
        } catch (const std::exception&) {
            // The stamp is for the layouts' housekeeping; a label is not held for it.
        }
    }
    m_toldDown = false;
    m_link.up();
    settled(label.id);
    return true;
}
