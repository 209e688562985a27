#include "station_controller.h"

#include "label_printers.h"

#include "box_report.h"
#include "cycle_context.h"
#include "last_conveyor_message.h"
#include "query_helpers.h"
#include "reading_thread.h"
#include "session.h"
#include "sql_value.h"
#include "station_queries.h"

#include <QDateTime>
#include <QFile>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTextStream>
#include <algorithm>

// --- Life cycle -----------------------------------------------------------------------------------

StationController::StationController(QObject* parent)
    : QObject(parent), m_lastMessage(std::make_shared<LastConveyorMessage>()) {
    Q_Empresa.setSql(stationsql::Q_Empresa());
    Q_Parametros.setSql(stationsql::Q_Parametros());
    Q_ParametrosProducao.setSql(stationsql::Q_ParametrosProducao());
    Q_Processo.setSql(stationsql::Q_Processo());
    Q_ValidaTodasLinhasAplipack.setSql(stationsql::Q_ValidaTodasLinhasAplipack());
    MainTable.setSql(stationsql::MainTable());
    m_restartTimer.setInterval(kRestartIntervalMs);
    connect(&m_restartTimer, &QTimer::timeout, this, &StationController::restartCycle);
    m_printerWatch.setInterval(kPrinterWatchMs);
    connect(&m_printerWatch, &QTimer::timeout, this, &StationController::watchPrinters);
    m_printerWatch.start();
    cycleFactory = [](const CycleContext& context) { return new TThreadLeitura(context); };
    qRegisterMetaType<BoxReport>();
}

StationController::~StationController() {
    m_restartTimer.stop();
    for (const QPointer<TThreadLeitura>& cycle : std::as_const(m_cycles)) {
        if (!cycle)
            continue;
        cycle->requestStop();
        cycle->wait();
    }
    for (const QPointer<TThreadLeitura>& cycle : std::as_const(m_cycles))
        delete cycle.data();
}

// --- Lines, date, station -------------------------------------------------------------------------

void StationController::load() {
    Q_Empresa.open();
    Q_ValidaTodasLinhasAplipack.open();
    m_lineRow = Q_Empresa.isEmpty() ? -1 : 0;
    emit linesReloaded();
    m_caption = conveyorLinkOf(lineValue(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString()) ==
                        ConveyorLink::Asuan
                    ? QStringLiteral("Produção Automática - Asuan")
                    : QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial");
    updateStartPanel();
    m_date = GetServerDateTime().date();
    m_stationName = GetStationName();
    Q_Parametros.paramByName(QStringLiteral("codigo_empresa")).value =
        lineValue(QStringLiteral("codigo_empresa"));
    Q_Parametros.open();
    Q_ParametrosProducao.paramByName(QStringLiteral("CODIGO_EMPRESA")).value =
        lineValue(QStringLiteral("codigo_empresa"));
    Q_ParametrosProducao.paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(m_stationName);
    Q_ParametrosProducao.open();
    setProgressText(QStringLiteral("Aguardando iniciar o processo..."));
    m_restartTimer.stop();
    m_restartTimer.setInterval(kRestartIntervalMs);
    if (m_lineRow >= 0)
        openLineQueries();
    updateStartPanel();
    refreshList();
}

QString StationController::lineText(int row) const {
    return Q_Empresa.valueAt(row, QStringLiteral("descricao")).toString();
}

QVariant StationController::lineValue(const QString& column) const {
    return Q_Empresa.valueAt(m_lineRow, column);
}

void StationController::selectLine(int row) {
    if (m_running || row < 0 || row >= Q_Empresa.recordCount() || row == m_lineRow)
        return;
    Q_Empresa.moveTo(row);
    m_lineRow = row;
    openLineQueries();
    updateStartPanel();
}

bool StationController::selectLineById(int lineId) {
    for (int row = 0; row < Q_Empresa.recordCount(); ++row) {
        if (Q_Empresa.valueAt(row, QStringLiteral("id_linha_producao")).toLongLong() == lineId) {
            selectLine(row);
            return true;
        }
    }
    return false;
}

// The processes of the chosen line.
void StationController::openLineQueries() {
    Q_Processo.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).value =
        lineValue(QStringLiteral("id_linha_producao"));
    Q_Processo.open();
    emit stateChanged();
}

void StationController::setProductionDate(const QDate& date) {
    if (m_running || date == m_date)
        return;
    m_date = date;
    updateStartPanel();
}

// --- Start panel ----------------------------------------------------------------------------------

void StationController::setPanel(PanelState state) {
    m_panel = state;
    emit stateChanged();
}

void StationController::updateStartPanel() {
    const bool ready =
        !m_stationName.isEmpty() && m_lineRow >= 0 && !lineText(m_lineRow).isEmpty() && m_date.isValid();
    if (!ready)
        setPanel(PanelState::NotReady);
    else if (m_buttonCaption != u"Parar")
        setPanel(PanelState::Stopped);
    else
        setPanel(PanelState::Running);
}

void StationController::toggleCycle() {
    if (m_buttonCaption != u"Iniciar")
        stopCycle();
    else
        startCycle();
}

bool StationController::toggleCycleFromKey() {
    if (!panelEnabled())
        return false;
    toggleCycle();
    return true;
}

void StationController::restartCycle() {
    toggleCycle(); // stops the running cycle
    toggleCycle(); // and starts a fresh one
}

// --- The cycle ------------------------------------------------------------------------------------

CycleContext StationController::cycleContext() const {
    CycleContext context;
    context.lineId = int(lineValue(QStringLiteral("id_linha_producao")).toLongLong());
    context.company = lineValue(QStringLiteral("codigo_empresa"));
    context.link = conveyorLinkOf(lineValue(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString());
    if (lineValue(QStringLiteral("descricao")).toString() == u"TODAS" &&
        Q_ValidaTodasLinhasAplipack.isActive() && !Q_ValidaTodasLinhasAplipack.isEmpty()) {
        context.link = ConveyorLink::Aplipack;
        context.allLinesConveyorHost =
            Q_ValidaTodasLinhasAplipack.fieldByName(QStringLiteral("host_automatizacao"))
                .asString()
                .trimmed();
        context.allLinesConveyorPort =
            int(Q_ValidaTodasLinhasAplipack.fieldByName(QStringLiteral("port_automatizacao")).asInteger());
    }
    context.process = Q_Processo.valueAt(0, QStringLiteral("id_processo"));
    context.processStockLocation = Q_Processo.valueAt(0, QStringLiteral("CODIGO_ALMOXARIFADO")).toDouble();
    context.stationName = m_stationName;
    context.printsErrorLabels = lineValue(QStringLiteral("imprime_etiqueta_erro")).toInt() == 1;
    context.printerPort =
        Q_ParametrosProducao.isActive() && !Q_ParametrosProducao.isEmpty()
            ? Q_ParametrosProducao.fieldByName(QStringLiteral("PORTA_IMPRESSORA_1")).asString()
            : QString();
    context.restartOption = m_restartOption;
    context.lastMessage = m_lastMessage;
    return context;
}

TThreadLeitura* StationController::currentCycle() const {
    return m_cycle.data();
}

void StationController::startCycle() {
    m_links.clear();
    TThreadLeitura* cycle = cycleFactory(cycleContext());
    m_cycle = cycle;
    m_cycles.removeAll(nullptr);
    m_cycles << cycle;
    // Everything the cycle says arrives here queued, on the main thread. Only the current cycle
    // moves the station: a cycle replaced by the restart timer, or let go of by closeStation, may
    // still be finishing a box while a fresh one runs.
    const QPointer<TThreadLeitura> from(cycle);
    connect(
        cycle, &TThreadLeitura::progressChanged, this,
        [this, from](const QString& text) {
            if (from && from == m_cycle)
                setProgressText(text);
        },
        Qt::QueuedConnection);
    connect(cycle, &TThreadLeitura::monitorLine, this, &StationController::addMonitorLine,
            Qt::QueuedConnection);
    connect(cycle, &TThreadLeitura::problemNoted, this, &StationController::addProblemLine,
            Qt::QueuedConnection);
    connect(cycle, &TThreadLeitura::boxReported, this, &StationController::boxReported, Qt::QueuedConnection);
    connect(cycle, &TThreadLeitura::readingIgnored, this, &StationController::readingIgnored,
            Qt::QueuedConnection);
    // Emitted on the main thread already (the cycle delivers its reports there): taken directly,
    // so the link's status needs no type registered with the toolkit, which would outlive an
    // unloaded module.
    connect(
        cycle, &TThreadLeitura::linkChanged, this,
        [this, from](const LinkStatus& link) {
            if (from && from == m_cycle)
                updateLink(link);
        },
        Qt::DirectConnection);
    connect(
        cycle, &TThreadLeitura::boxHandled, this,
        [this] {
            // On the main thread no exception may escape: a list that cannot be read is said in the log.
            try {
                refreshNewRecords();
            } catch (const std::exception& e) {
                addMonitorLine(QStringLiteral("Erro ao atualizar a lista: ") + QString::fromUtf8(e.what()));
            }
        },
        Qt::QueuedConnection);
    connect(
        cycle, &TThreadLeitura::ended, this, [this, from](bool failed) { onCycleEnded(from.data(), failed); },
        Qt::QueuedConnection);
    // A line whose devices cannot be opened (a port in use) is not started: the operator is told
    // why and the station stays stopped. A device that is missing while the others open is only
    // said: the cycle then reports the readings it lacks.
    QStringList warnings;
    const bool opened = cycle->openDevices(&warnings);
    for (const QString& warning : std::as_const(warnings))
        emit warningRaised(warning);
    if (!opened) {
        markLinksAbsent();
        m_cycle = nullptr;
        m_cycles.removeAll(cycle);
        delete cycle;
        m_lastCycleFailed = true;
        return;
    }
    enterRunning();
}

void StationController::stopCycle() {
    m_restartWhenEnded = false;
    enterStopped();
}

void StationController::enterRunning() {
    m_running = true;
    m_lastCycleFailed = false;
    m_restartWhenEnded = m_restartOption;
    setProgressText(QStringLiteral("Aguardando a pesagem..."));
    m_buttonCaption = QStringLiteral("Parar");
    m_restartTimer.start();
    if (m_cycle && !m_cycle->hasStarted())
        m_cycle->start();
    // Labels a stop or a crash left waiting go now, without waiting for a new box.
    try {
        LabelPrinters::module().resume();
    } catch (const std::exception& e) {
        addProblemLine(QStringLiteral("Etiquetas na fila não retomadas: ") + QString::fromUtf8(e.what()));
    }
    setPanel(PanelState::Running);
}

void StationController::enterStopped() {
    m_running = false;
    setProgressText(QStringLiteral("Parado"));
    m_buttonCaption = QStringLiteral("Iniciar");
    m_restartTimer.stop();
    // The box in hand, if any, is finished and answered before the cycle closes its devices.
    if (m_cycle && !m_cycle->stopRequested())
        m_cycle->requestStop();
    markLinksAbsent();
    updateStartPanel();
}

void StationController::onCycleEnded(TThreadLeitura* cycle, bool failed) {
    saveLineLog();
    if (!cycle || cycle != m_cycle)
        return; // replaced or let go of: its end does not move the station
    m_cycle = nullptr;
    markLinksAbsent();
    m_lastCycleFailed = failed;
    if (failed)
        m_restartWhenEnded = cycle->context().restartOption;
    setProgressText(QStringLiteral("Parado"));
    if (failed)
        enterStopped();
    // The hidden restart option puts the station back into running without a new cycle.
    if (m_restartWhenEnded)
        enterRunning();
    emit cycleEnded();
}

void StationController::closeStation() {
    m_restartTimer.stop();
    if (m_cycle && !m_cycle->stopRequested())
        m_cycle->requestStop();
    m_cycle = nullptr; // the cycle's end no longer concerns the window
}

// The monitoring memo goes to the line log in the temporary folder, one memo line per line: every
// line since the memo was last cleared, copied from the memo's own file, not only the ones in memory.
void StationController::saveLineLog() {
    const QString name = GetTempFolder() + QStringLiteral("logEsteira") +
                         QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyy_HHmmss")) +
                         QStringLiteral(".doc");
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        addProblemLine(
            QStringLiteral("O log da linha não pôde ser gravado em %1: %2").arg(name, file.errorString()));
        return;
    }
    QFile lines;
    if (m_memoLog && m_memoLog->flush())
        lines.setFileName(m_memoLog->fileName());
    if (!lines.fileName().isEmpty() && lines.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!lines.atEnd())
            file.write(lines.read(1 << 16));
    } else {
        // No line since the memo was cleared, or no file could be made for them: the memo is all.
        QTextStream out(&file);
        for (const QString& line : std::as_const(m_memo))
            out << line << '\n';
    }
    m_lastLineLog = name;
}

// --- Texts ----------------------------------------------------------------------------------------

void StationController::setProgressText(const QString& text) {
    m_progress = text;
    emit progressChanged(text);
}

void StationController::addMonitorLine(const QString& text) {
    if (m_monitoring)
        appendToMemo(text);
}

// A change of a link's state always goes to the log, monitored or not: a line that is deaf must be
// seen there.
void StationController::updateLink(const LinkStatus& link) {
    auto known = std::find_if(m_links.begin(), m_links.end(),
                              [&](const LinkStatus& l) { return l.name == link.name; });
    if (known == m_links.end()) {
        m_links << link;
    } else if (known->state == link.state) {
        // Already said (a stop marks every link absent first); only what stands beside it changes.
        if (known->detail == link.detail)
            return;
        known->detail = link.detail;
        emit linkChanged(*known);
        return;
    } else {
        *known = link;
    }
    appendToMemo(link.changeLine());
    emit linkChanged(link);
}

void StationController::watchPrinters() {
    LabelPrinters& printers = LabelPrinters::module();
    int queued = 0;
    for (LabelPrinters::PrinterState printer : printers.states()) {
        queued += printer.queued;
        // A printer nothing was sent to yet is not shown as absent: it is only not known.
        if (printer.link.state == LinkState::Absent && !m_printerLinks.contains(printer.link.name))
            continue;
        m_printerLinks.insert(printer.link.name);
        printer.link.detail =
            printer.queued > 0 ? QStringLiteral("%1 na fila").arg(printer.queued) : QString();
        updateLink(printer.link);
    }
    for (const QString& problem : printers.takeProblems())
        addProblemLine(problem);
    watchLabelMarks(queued);
}

void StationController::watchLabelMarks(int queued) {
    // Without a list on screen (a run without a window) nobody reads the marks: no query for them.
    static const QMetaMethod changed = QMetaMethod::fromSignal(&StationController::labelMarksChanged);
    if (!isSignalConnected(changed))
        return;
    // Quiet printers and no mark shown: only a label made elsewhere (another station's, a reprint
    // asked at the command line) can have changed, and a slower look finds it.
    const bool mayHaveChanged = m_labelMarksStale || queued > 0 || queued != m_lastQueued ||
                                !m_labelMarks.isEmpty() || !m_labelMarksRead.isValid() ||
                                m_labelMarksRead.elapsed() >= kLabelMarksPollMs;
    m_lastQueued = queued;
    if (!mayHaveChanged || !MainTable.isActive())
        return;
    try {
        m_labelMarksStale = false;
        m_labelMarksRead.start();
        if (m_labelMarks.refresh(MainTable.session(), QDateTime(m_listDate, QTime(0, 0))))
            emit labelMarksChanged();
    } catch (const std::exception&) {
        m_labelMarksStale = true; // the database is away: the list says so when it is next read
    }
}

QString StationController::boxNumberAt(int row) const {
    if (!MainTable.isActive() || row < 0 || row >= MainTable.recordCount())
        return QString();
    return sqlvalue::toText(MainTable.valueAt(row, QStringLiteral("numero_caixa")));
}

std::optional<JournalLabel> StationController::labelOfRow(int row) {
    const QString box = boxNumberAt(row);
    if (box.isEmpty())
        return std::nullopt;
    return LabelJournal(MainTable.session()).newestForBox(box);
}

bool StationController::reprintLabel(int row, QString& message) {
    const QString box = boxNumberAt(row);
    if (box.isEmpty()) {
        message =
            QStringLiteral("Escolha na lista a linha de uma caixa: só caixas têm etiqueta para reimprimir.");
        return false;
    }
    try {
        Session& session = MainTable.session();
        Transaction unit(session);
        const JournalLabel again = LabelJournal(session).reprint(box, session.user());
        unit.commit();
        LabelPrinters& printers = LabelPrinters::module();
        if (again.station == printers.station())
            printers.printer(again.port).wake();
        m_labelMarksStale = true;
        message =
            QStringLiteral("Etiqueta da caixa %1 na fila da impressora %2.").arg(again.boxNumber, again.port);
        addMonitorLine(QStringLiteral("Reimpressão: ") + message);
        return true;
    } catch (const std::exception& e) {
        message =
            QStringLiteral("Não foi possível reimprimir a etiqueta: %1.").arg(QString::fromUtf8(e.what()));
        return false;
    }
}

void StationController::markLinksAbsent() {
    const QDateTime now = QDateTime::currentDateTime();
    for (LinkStatus& link : m_links) {
        if (link.state == LinkState::Absent || m_printerLinks.contains(link.name))
            continue; // the printers go on printing what waits after a stop
        if (link.state == LinkState::Reconnecting)
            link.downMs += link.since.msecsTo(now);
        link.state = LinkState::Absent;
        link.since = now;
        link.reason.clear();
        emit linkChanged(link);
    }
}

void StationController::addProblemLine(const QString& text) {
    appendToMemo(text);
    emit problemAdded(text);
}

void StationController::appendToMemo(const QString& text) {
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) +
                         QStringLiteral(": ") + text;
    if (!m_memoLog) {
        // The lines since the clear are all still in memory: they start the file.
        auto log = std::make_unique<QTemporaryFile>(GetTempFolder() + QStringLiteral("logEsteiraXXXXXX.tmp"));
        if (log->open()) {
            log->setTextModeEnabled(true); // line ends as the line log's
            for (const QString& earlier : std::as_const(m_memo))
                log->write(earlier.toUtf8() + '\n');
            m_memoLog = std::move(log);
        }
    }
    if (m_memoLog)
        m_memoLog->write(line.toUtf8() + '\n');
    m_memo << line;
    // Without its file the memo keeps growing rather than lose lines the line log must have.
    if (m_memoLog && m_memo.size() > kMemoLines)
        m_memo.removeFirst();
    emit monitorLineAdded(line);
}

void StationController::clearMemo() {
    m_memo.clear();
    m_memoLog.reset();
    emit monitorCleared();
}

void StationController::setMonitoring(bool on) {
    if (on == m_monitoring)
        return;
    m_monitoring = on;
    if (on)
        clearMemo();
    emit stateChanged();
}

// --- The list -------------------------------------------------------------------------------------

void StationController::refreshList() {
    emit listAboutToRefresh();
    // The list's views hear of the new rows even when reopening fails (they then show none).
    const auto refreshed = qScopeGuard([this] { emit listRefreshed(); });
    MainTable.close();
    bindList(MainTable, 0);
    MainTable.open();
    m_listDate = m_date;
    m_listLine = lineValue(QStringLiteral("id_linha_producao"));
    m_labelMarksStale = true;
}

// After each box only the records that came after the newest one shown are read: a day's list
// can hold thousands of boxes, and reading it whole after every box would keep the main thread,
// which also hands the conveyor its answers, busy for longer as the day goes on.
void StationController::refreshNewRecords() {
    if (!MainTable.isActive() || m_listDate != m_date ||
        m_listLine != lineValue(QStringLiteral("id_linha_producao"))) {
        refreshList();
        return;
    }
    Query newer(MainTable.sql());
    bindList(newer, MainTable.isEmpty()
                        ? 0
                        : MainTable.valueAt(0, QStringLiteral("id_producao_automatica")).toDouble());
    newer.open();
    if (newer.isEmpty())
        return;
    if (!MainTable.hasColumnsOf(newer)) {
        refreshList();
        return;
    }
    // The views insert the new rows at the top rather than take in the whole day again.
    emit listRowsAboutToBeAdded(newer.recordCount());
    MainTable.prependRowsOf(newer);
    emit listRowsAdded();
    m_labelMarksStale = true;
}

void StationController::bindList(Query& list, double after) const {
    list.paramByName(QStringLiteral("data_criacao")).setAsDateTime(QDateTime(m_date, QTime(0, 0)));
    list.paramByName(QStringLiteral("id_linha_producao")).value =
        lineValue(QStringLiteral("id_linha_producao"));
    list.paramByName(QStringLiteral("id_desde")).setAsFloat(after);
}
