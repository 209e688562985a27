#include "station_controller.h"

#include "query_helpers.h"
#include "reading_thread.h"
#include "station_queries.h"

#include <QMetaObject>
#include <QScopeGuard>

// --- Device fields --------------------------------------------------------------------------------

QString DeviceFields::get(Field f) const {
    QMutexLocker lock(&m_mutex);
    return m_values[f];
}

void DeviceFields::set(Field f, const QString& text) {
    QMutexLocker lock(&m_mutex);
    m_values[f] = text;
}

// --- Life cycle -----------------------------------------------------------------------------------

StationController::StationController(QObject* parent) : QObject(parent) {
    Q_Empresa.setSql(stationsql::Q_Empresa());
    Q_Parametros.setSql(stationsql::Q_Parametros());
    Q_ParametrosProducao.setSql(stationsql::Q_ParametrosProducao());
    Q_Processo.setSql(stationsql::Q_Processo());
    Q_ValidaTodasLinhasAplipack.setSql(stationsql::Q_ValidaTodasLinhasAplipack());
    MainTable.setSql(stationsql::MainTable());
    TimerThread.setInterval(kRestartIntervalMs);
    connect(&TimerThread, &QTimer::timeout, this, &StationController::TimerThreadTimer);
    threadFactory = [](StationController& window) { return new TThreadLeitura(window); };
}

StationController::~StationController() {
    TimerThread.stop();
    // The threads read this object until they end: wait for every one of them.
    for (const QPointer<TThreadLeitura>& t : std::as_const(m_threads)) {
        if (!t)
            continue;
        t->Terminate();
        t->wait();
    }
    for (const QPointer<TThreadLeitura>& t : std::as_const(m_threads))
        delete t.data();
}

// --- Lines, date, station -------------------------------------------------------------------------

void StationController::FormShow() {
    Q_Empresa.open();
    Q_ValidaTodasLinhasAplipack.open();
    m_lineRow = Q_Empresa.isEmpty() ? -1 : 0;
    emit linesReloaded();
    m_caption = lineValue(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString() == u"Asuan"
                    ? QStringLiteral("Produção Automática - Asuan")
                    : QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial");
    AtualizaBotaoInicio();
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
    TimerThread.stop();
    TimerThread.setInterval(kRestartIntervalMs);
    codControleConexao = 10;
    if (m_lineRow >= 0)
        openLineQueries();
    AtualizaBotaoInicio();
    btnatualizarClick();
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
    AtualizaBotaoInicio();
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

// Q_EmpresaAfterScroll: the processes of the chosen line.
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
    AtualizaBotaoInicio();
}

// --- Start panel ----------------------------------------------------------------------------------

void StationController::setPanel(PanelState state) {
    m_panel = state;
    emit stateChanged();
}

void StationController::AtualizaBotaoInicio() {
    const bool ready =
        !m_stationName.isEmpty() && m_lineRow >= 0 && !lineText(m_lineRow).isEmpty() && m_date.isValid();
    if (!ready)
        setPanel(PanelState::NotReady);
    else if (m_buttonCaption != u"Parar")
        setPanel(PanelState::Stopped);
    else
        setPanel(PanelState::Running);
}

void StationController::btnInicioClick() {
    if (m_buttonCaption != u"Iniciar") {
        vReiniciaThread = false;
        ControlaProcesso(false);
        return;
    }
    TThreadLeitura* thread = threadFactory(*this);
    m_thread = thread;
    m_threads.removeAll(nullptr);
    m_threads << thread;
    // Only the end of the current cycle moves the window. A thread replaced by the restart timer,
    // or let go of by FormClose, ends while a fresh cycle runs (or while nothing is shown): its end
    // must neither write "Parado" over the running cycle's text nor stop it.
    const quint64 cycle = ++m_cycle;
    connect(thread, &QThread::finished, this, [this, cycle] {
        if (cycle == m_cycle)
            ExecutarDepoisThread();
    });
    ControlaProcesso(true);
}

bool StationController::FormKeyDownF10() {
    if (!panelEnabled())
        return false;
    btnInicioClick();
    return true;
}

void StationController::ControlaProcesso(bool iniciar) {
    if (iniciar) {
        m_running = true;
        vErroThread = false;
        vReiniciaThread = m_restartOption;
        setProgressText(QStringLiteral("Aguardando a pesagem..."));
        m_buttonCaption = QStringLiteral("Parar");
        TimerThread.start();
        if (m_thread) {
            m_thread->ZeraVariaveisThread();
            if (!m_thread->isRunning() && !m_thread->isFinished())
                m_thread->start();
        }
        setPanel(PanelState::Running);
    } else {
        m_running = false;
        setProgressText(QStringLiteral("Parado"));
        m_buttonCaption = QStringLiteral("Iniciar");
        TimerThread.stop();
        if (m_thread && !m_thread->Terminated()) {
            m_thread->DesconectarThread();
            m_thread->Terminate();
        }
        AtualizaBotaoInicio();
    }
}

void StationController::TimerThreadTimer() {
    btnInicioClick(); // stops the running cycle
    btnInicioClick(); // and starts a fresh one
}

void StationController::ExecutarDepoisThread() {
    setProgressText(QStringLiteral("Parado"));
    if (vErroThread)
        ControlaProcesso(false);
    if (vReiniciaThread && (!m_thread || m_thread->isFinished()))
        ControlaProcesso(true);
    emit cycleEnded();
}

void StationController::FormClose() {
    TimerThread.stop();
    if (m_thread && !m_thread->Terminated())
        m_thread->Terminate();
    m_thread = nullptr;
    ++m_cycle; // the thread's end no longer concerns the window
}

// --- Texts ----------------------------------------------------------------------------------------

QString StationController::progressText() const {
    QMutexLocker lock(&m_textMutex);
    return m_progress;
}

void StationController::setProgressText(const QString& text) {
    {
        QMutexLocker lock(&m_textMutex);
        m_progress = text;
    }
    emit progressChanged(text); // queued to the window when it comes from the reading thread
}

void StationController::Monitoragem(const QString& text) {
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) +
                         QStringLiteral(": ") + text;
    QMetaObject::invokeMethod(this, "appendMonitorLine", Qt::AutoConnection, Q_ARG(QString, line));
}

void StationController::appendMonitorLine(const QString& line) {
    if (!m_monitoring)
        return;
    {
        QMutexLocker lock(&m_textMutex);
        m_memo << line;
    }
    emit monitorLineAdded(line);
}

QStringList StationController::monitorLines() const {
    QMutexLocker lock(&m_textMutex);
    return m_memo;
}

void StationController::setMonitoring(bool on) {
    if (on == m_monitoring)
        return;
    m_monitoring = on;
    if (on) {
        QMutexLocker lock(&m_textMutex);
        m_memo.clear();
    }
    if (on)
        emit monitorCleared();
    emit stateChanged();
}

// --- The list -------------------------------------------------------------------------------------

void StationController::btnatualizarClick() {
    emit listAboutToRefresh();
    // The list's views hear of the new rows even when reopening fails (they then show none).
    const auto refreshed = qScopeGuard([this] { emit listRefreshed(); });
    MainTable.close();
    bindList(MainTable, 0);
    MainTable.open();
    m_listDate = m_date;
    m_listLine = lineValue(QStringLiteral("id_linha_producao"));
}

// After each box only the records that came after the newest one shown are read: a day's list
// can hold thousands of boxes, and reading it whole after every box would keep the main thread,
// which also hands the conveyor its answers, busy for longer as the day goes on.
void StationController::refreshNewRecords() {
    if (!MainTable.isActive() || m_listDate != m_date ||
        m_listLine != lineValue(QStringLiteral("id_linha_producao"))) {
        btnatualizarClick();
        return;
    }
    Query newer(MainTable.sql());
    bindList(newer, MainTable.isEmpty()
                        ? 0
                        : MainTable.valueAt(0, QStringLiteral("id_producao_automatica")).toDouble());
    newer.open();
    if (newer.isEmpty())
        return;
    emit listAboutToRefresh();
    MainTable.prependRowsOf(newer);
    emit listRefreshed();
}

void StationController::bindList(Query& list, double after) const {
    list.paramByName(QStringLiteral("data_criacao")).setAsDateTime(QDateTime(m_date, QTime(0, 0)));
    list.paramByName(QStringLiteral("id_linha_producao")).value =
        lineValue(QStringLiteral("id_linha_producao"));
    list.paramByName(QStringLiteral("id_desde")).setAsFloat(after);
}
