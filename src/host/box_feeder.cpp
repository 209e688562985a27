#include "box_feeder.h"

#include "box_link.h"
#include "database_error.h"
#include "simulator_console.h"
#include "stop_signals.h"

#include <stdexcept>

namespace {

// How often the database is looked at while a box waits for its record.
constexpr int kPollMs = 100;

} // namespace

BoxFeeder::BoxFeeder(BoxLink& link, const QVector<FedBox>& boxes, const ProductionRecordWatch& watch,
                     const FeedTiming& timing, const QString& lineDescription, const StopSignals& stopSignals)
    : m_link(link), m_boxes(boxes), m_watch(watch), m_timing(timing), m_lineDescription(lineDescription),
      m_signals(stopSignals), m_notifier(stopSignals.readEnd(), QSocketNotifier::Read) {
    m_stationWait.setSingleShot(true);
    m_settle.setSingleShot(true);
    QObject::connect(&m_stationWait, &QTimer::timeout, &m_context, [this] {
        if (m_waitingAfterLastBox) {
            // Every box has its record; a station slow to say so again loses nothing.
            simulatorErr() << "station: a estação não voltou a ficar livre após a última caixa" << Qt::endl;
            finish(0);
        } else {
            fail(m_link.stationMissing(m_timing.stationWaitMs));
        }
    });
    QObject::connect(&m_settle, &QTimer::timeout, &m_context, [this] { sendBox(); });
    QObject::connect(&m_poll, &QTimer::timeout, &m_context, [this] { poll(); });
    m_down.setSingleShot(true);
    QObject::connect(&m_down, &QTimer::timeout, &m_context, [this] { restore(); });
    QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_context, [this] { onStopSignal(); });
    m_link.stationChanged = [this] {
        if (m_state == State::WaitingStation)
            advance();
    };
}

int BoxFeeder::run() {
    // The first look at the database comes before the station is there: a file it cannot read
    // is said at once rather than after the first box.
    try {
        m_watch.newestRecordId();
    } catch (const DatabaseError& e) {
        simulatorErr() << "station: " << e.message() << Qt::endl;
        return 1;
    }
    QTimer::singleShot(0, &m_context, [this] { advance(); });
    m_sinceDrop.start();
    m_loop.exec();
    m_link.stationChanged = nullptr;
    m_summary.print(simulatorOut(), m_lineDescription, m_link.address(), m_interrupted);
    if (m_status == 0 && m_summary.unanswered > 0)
        return 1;
    return m_status;
}

void BoxFeeder::advance() {
    if (m_state == State::Done)
        return;
    if (m_stopRequested || m_next >= m_boxes.size()) {
        // The station answers the line after it records the box: the simulator ends once that
        // answer is in too, so what it prints of the last box is whole.
        if (m_stopRequested || m_link.stationReady()) {
            finish(0);
        } else if (!m_waitingAfterLastBox) {
            m_waitingAfterLastBox = true;
            m_state = State::WaitingStation;
            m_stationWait.start(m_timing.stationWaitMs);
        }
        return;
    }
    if (!m_link.stationReady()) {
        if (m_state != State::WaitingStation || !m_stationWait.isActive()) {
            m_state = State::WaitingStation;
            m_stationWait.start(m_timing.stationWaitMs);
        }
        m_stationWasAway = true;
        return;
    }
    m_stationWait.stop();
    // A station that has just opened the link needs a moment before its cycle waits for a box;
    // between boxes the line itself takes its time, and the user may ask for more.
    const int delay =
        m_stationWasAway ? m_timing.firstBoxDelayMs : m_timing.betweenBoxesMs + m_timing.intervalMs;
    m_stationWasAway = false;
    m_state = State::Settling;
    m_settle.start(delay);
}

void BoxFeeder::sendBox() {
    if (m_state != State::Settling)
        return;
    if (!m_link.stationReady()) {
        advance();
        return;
    }
    try {
        m_mark = m_watch.newestRecordId();
        m_link.sendBox(m_next);
    } catch (const DatabaseError& e) {
        fail(e.message());
        return;
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return;
    }
    ++m_summary.sent;
    m_clock.start();
    m_recordDeadline.setRemainingTime(m_timing.recordWaitMs);
    m_state = State::WaitingRecord;
    m_poll.start(kPollMs);
}

void BoxFeeder::poll() {
    if (m_state != State::WaitingRecord)
        return;
    std::optional<ProductionRecord> record;
    try {
        record = m_watch.recordAfter(m_mark, m_boxes[m_next].serial);
    } catch (const DatabaseError& e) {
        // A look that fails (the station holding the file for longer than the busy timeout) is
        // tried again at the next poll; the deadline still bounds the wait.
        simulatorErr() << "station: " << e.message() << Qt::endl;
    }
    if (!record) {
        if (m_recordDeadline.hasExpired())
            onRecordMissing();
        return;
    }
    ++m_summary.answered;
    m_summary.answerNs << m_clock.nsecsElapsed();
    QString answer;
    if (const QString code = record->errorCode(); !code.isEmpty()) {
        ++m_summary.rejectedByCode[code];
        answer = record->message;
    } else if (record->accepted()) {
        ++m_summary.accepted;
        answer = QStringLiteral("Aceita");
        if (m_sinceRestore.isValid()) {
            m_summary.recoveryNs << m_sinceRestore.nsecsElapsed();
            m_sinceRestore.invalidate();
        }
    } else {
        ++m_summary.unknownShape;
        answer = record->message.isEmpty() ? QStringLiteral("(registro sem mensagem)") : record->message;
    }
    simulatorOut() << m_boxes[m_next].shown << " → " << answer << Qt::endl;
    boxDone();
}

void BoxFeeder::onRecordMissing() {
    ++m_summary.unanswered;
    simulatorOut() << m_boxes[m_next].shown << " → (sem registro em " << m_timing.recordWaitMs / 1000 << " s)"
                   << Qt::endl;
    boxDone();
}

void BoxFeeder::boxDone() {
    m_poll.stop();
    m_link.boxOver();
    ++m_next;
    m_state = State::Settling; // not waiting for the station: advance() decides
    if (m_next < m_boxes.size() && !m_stopRequested && dropWhenDue())
        return;
    advance();
}

bool BoxFeeder::dropWhenDue() {
    if (m_timing.dropEveryMs <= 0 || m_sinceDrop.elapsed() < m_timing.dropEveryMs || !m_link.drop())
        return false;
    ++m_summary.drops;
    simulatorOut() << "queda: a ligação com a estação caiu; volta em " << m_timing.downForMs / 1000.0 << " s"
                   << Qt::endl;
    m_state = State::Down;
    m_down.start(m_timing.downForMs);
    return true;
}

void BoxFeeder::restore() {
    if (m_state != State::Down)
        return;
    try {
        m_link.restore();
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return;
    }
    simulatorOut() << "volta: a ligação com a estação está de volta" << Qt::endl;
    m_sinceDrop.start();
    m_sinceRestore.start();
    // The station finds the link again by itself: the next box waits for it as the first did.
    m_stationWasAway = true;
    m_state = State::Settling;
    advance();
}

void BoxFeeder::onStopSignal() {
    m_signals.acknowledge();
    m_interrupted = true;
    // A second Ctrl+C gives up the box in flight too.
    if (m_stopRequested || m_state != State::WaitingRecord) {
        finish(0);
        return;
    }
    m_stopRequested = true;
    simulatorErr() << "station: interrompido; aguardando o registro da caixa em andamento" << Qt::endl;
}

void BoxFeeder::fail(const QString& message) {
    simulatorErr() << "station: " << message << Qt::endl;
    finish(1);
}

void BoxFeeder::finish(int status) {
    if (m_state == State::Done)
        return;
    m_state = State::Done;
    m_status = status;
    m_stationWait.stop();
    m_settle.stop();
    m_poll.stop();
    m_down.stop();
    m_loop.quit();
}
