#pragma once

#include "label_marks.h"
#include "link_status.h"
#include "query.h"

#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QTemporaryFile;
class TThreadLeitura;
struct BoxReport;
class LastConveyorMessage;
struct CycleContext;

// The station's state and its start/stop logic, without any widget: the station window shows it
// and forwards the operator's actions; a headless run drives it directly. Lives on the main thread.
// It knows the production cycle only through the cycle's signals, which it receives queued.
class StationController : public QObject {
    Q_OBJECT

public:
    enum class PanelState { NotReady, Stopped, Running };

    static constexpr int kRestartIntervalMs = 1500000; // 25 minutes
    // The monitoring lines kept in memory for the window; the line log has them all.
    static constexpr int kMemoLines = 1000;

    explicit StationController(QObject* parent = nullptr);
    ~StationController() override; // every cycle still running is stopped and waited for

    // --- The window's queries -------------------------------------------------------------------
    Query Q_Empresa;
    Query Q_Parametros;
    Query Q_ParametrosProducao;
    Query Q_Processo;
    Query Q_ValidaTodasLinhasAplipack;
    Query MainTable;
    // The list's rows whose label has not reached its printer, read again as labels go out.
    const LabelMarks& labelMarks() const { return m_labelMarks; }

    // --- The operator's actions -----------------------------------------------------------------
    void load();              // the window is shown: lines, date, station, parameters, list
    void selectLine(int row); // the line selector moved
    bool selectLineById(int lineId);
    void setProductionDate(const QDate& date);
    void toggleCycle();          // "Iniciar"/"Parar"
    bool toggleCycleFromKey();   // F10: acts only while the start panel is enabled
    void restartCycle();         // the 25-minute restart: the running cycle is replaced by a fresh one
    void refreshList();          // reads the day's list again
    void refreshNewRecords();    // adds the records that came after the newest one shown (after each box)
    void setMonitoring(bool on); // "Monitorar"
    // The label of the box on the list's `row`: the newest one made for it that could be sent;
    // none for a row without a box or a box without a label.
    std::optional<JournalLabel> labelOfRow(int row);
    // "Reimprimir etiqueta": the box's label queued again for its printer, as a reprint by the
    // station's user. `message` tells the operator what became of it.
    bool reprintLabel(int row, QString& message);
    void setRestartOption(bool on) { m_restartOption = on; } // hidden "Reiniciar Processo Automaticamente"
    void closeStation(); // the window closes: the cycle is asked to stop and let go of

    // A line for the monitoring log (kept while "Monitorar" is ticked).
    void addMonitorLine(const QString& text);
    // A failure passed over: kept in the log whether monitored or not, so the line log has it.
    void addProblemLine(const QString& text);
    void setProgressText(const QString& text);

    // --- What the window shows ------------------------------------------------------------------
    int lineCount() const { return Q_Empresa.recordCount(); }
    QString lineText(int row) const;
    int currentLineRow() const { return m_lineRow; }
    QVariant lineValue(const QString& column) const; // the chosen line's column, Null without line
    QDate productionDate() const { return m_date; }
    QString stationName() const { return m_stationName; }
    QString caption() const { return m_caption; }
    QString buttonCaption() const { return m_buttonCaption; }
    PanelState panelState() const { return m_panel; }
    bool panelEnabled() const { return m_panel != PanelState::NotReady; }
    bool selectorsEnabled() const { return !m_running; }
    bool isRunning() const { return m_running; }
    bool canClose() const { return !m_running; } // no close button while the cycle runs
    QString progressText() const { return m_progress; }
    bool monitoring() const { return m_monitoring; }
    // The monitoring memo's last kMemoLines lines at most: a day's lines go to the line log only.
    QStringList monitorLines() const { return m_memo; }
    bool restartTimerActive() const { return m_restartTimer.isActive(); }
    int restartTimerInterval() const { return m_restartTimer.interval(); }
    bool lastCycleFailed() const { return m_lastCycleFailed; }
    QString lastLineLog() const { return m_lastLineLog; } // the file the last cycle's log went to
    // The links of the running cycle's line (or of the last one, "ausente" once it has ended), in
    // the order they were first reported.
    QList<LinkStatus> links() const { return m_links; }

    // The running cycle, if any (tests and tools reach its devices through it).
    TThreadLeitura* currentCycle() const;

    // Makes the cycle of a start; tests replace it.
    std::function<TThreadLeitura*(const CycleContext&)> cycleFactory;

signals:
    void stateChanged();
    void progressChanged(const QString& text);
    void monitorLineAdded(const QString& line);
    void monitorCleared();
    void listAboutToRefresh();              // MainTable is about to be closed and reopened
    void listRefreshed();                   // ... and is open again (or closed, when reopening failed)
    void listRowsAboutToBeAdded(int count); // newer records are about to go in front of MainTable
    void listRowsAdded();                   // ... and are there, the rows below them unchanged
    void linesReloaded();
    void cycleEnded(); // the current cycle has ended and the station has taken note
    void warningRaised(const QString& text);
    void boxReported(const BoxReport& box);      // a box of the current cycle is done
    void readingIgnored(const QString& reading); // a reading that repeated the one before
    void problemAdded(const QString& text);      // a failure passed over (also in the log)
    void linkChanged(const LinkStatus& link); // a link of the current cycle changed state (also in the log)
    void labelMarksChanged();                 // labelMarks() were read again and differ

private:
    CycleContext cycleContext() const;
    void startCycle();
    void stopCycle();
    void enterRunning();
    void enterStopped();
    void onCycleEnded(TThreadLeitura* cycle, bool failed);
    void saveLineLog();
    void updateStartPanel();
    void setPanel(PanelState state);
    void appendToMemo(const QString& text);
    void clearMemo();
    void bindList(Query& list, double after) const;
    void openLineQueries();
    void updateLink(const LinkStatus& link);
    // The cycle has stopped: no link of it is watched any more.
    void markLinksAbsent();
    // The printers' states and queues, and what they had to tell, into the links and the log.
    void watchPrinters();
    // Reads the list's label marks again when a label may have changed state.
    void watchLabelMarks(int queued);
    // The box number on the list's `row`; empty for a row without a box or no such row.
    QString boxNumberAt(int row) const;

    int m_lineRow = -1;
    QDate m_date;
    QDate m_listDate; // the day and line the list was read for
    QVariant m_listLine;
    QString m_stationName;
    QString m_caption;
    QString m_buttonCaption = QStringLiteral("Iniciar");
    PanelState m_panel = PanelState::NotReady;
    bool m_running = false;
    bool m_monitoring = false;
    bool m_restartOption = false;
    bool m_restartWhenEnded = false; // the cycle goes back to running when it ends
    bool m_lastCycleFailed = false;
    QTimer m_restartTimer;
    static constexpr int kPrinterWatchMs = 500;
    QTimer m_printerWatch; // the printers' threads are looked at from here, on the main thread
    QString m_progress = QStringLiteral("Parado");
    QStringList m_memo{QStringLiteral("mmMonitorar")}; // the recent lines (kMemoLines)
    // Every line of the memo since it was last cleared, written as it comes; the line log is a
    // copy of it. Made with the first line that follows a clear; null while it cannot be made.
    std::unique_ptr<QTemporaryFile> m_memoLog;
    QString m_lastLineLog;
    std::shared_ptr<LastConveyorMessage> m_lastMessage;
    QPointer<TThreadLeitura> m_cycle;
    QList<QPointer<TThreadLeitura>> m_cycles; // every cycle still running, replaced ones included
    QList<LinkStatus> m_links;
    QSet<QString> m_printerLinks; // links of the printers: they outlive the cycle
    LabelMarks m_labelMarks;
    bool m_labelMarksStale = true; // rows came in since the marks were read
    int m_lastQueued = 0;          // the printers' queues at the last look
    QElapsedTimer m_labelMarksRead;
    static constexpr int kLabelMarksPollMs = 10000;
};
