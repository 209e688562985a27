#pragma once

#include "query.h"
#include "reading_thread.h" // QPointer<TThreadLeitura> needs the whole class

#include <QDate>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>

// The texts the device events leave for the reading thread. An event only ever replaces a whole
// text, under the lock; the thread reads and clears them.
class DeviceFields {
public:
    enum Field {
        ComPortLeitor,
        ComPortBalanca,
        ssClientBalanca,
        ssClientAutomatizacao,
        ssServerAutomatizacao,
        Count
    };

    QString get(Field f) const;
    void set(Field f, const QString& text);
    void clear(Field f) { set(f, QString()); }

private:
    mutable QMutex m_mutex;
    QString m_values[Count];
};

// The station's state and its start/stop logic, without any widget: the station window shows it
// and forwards the operator's actions; a headless run drives it directly. Lives on the main thread.
class StationController : public QObject {
    Q_OBJECT

public:
    enum class PanelState { NotReady, Stopped, Running };

    static constexpr int kRestartIntervalMs = 1500000; // 25 minutes

    explicit StationController(QObject* parent = nullptr);
    ~StationController() override; // a running cycle is stopped and waited for

    // --- The window's queries -------------------------------------------------------------------
    Query Q_Empresa;
    Query Q_Parametros;
    Query Q_ParametrosProducao;
    Query Q_Processo;
    Query Q_ValidaTodasLinhasAplipack;
    Query MainTable;

    // --- Events of the window -------------------------------------------------------------------
    void FormShow();
    void selectLine(int row); // the line selector moved (Q_EmpresaAfterScroll)
    bool selectLineById(int lineId);
    void setProductionDate(const QDate& date);
    void AtualizaBotaoInicio();
    void btnInicioClick(); // also F10 and the restart timer
    bool FormKeyDownF10(); // F10 acts only while the start panel is enabled
    void ControlaProcesso(bool iniciar);
    void TimerThreadTimer();
    void ExecutarDepoisThread(); // the end of the current cycle's thread (ends of replaced ones are ignored)
    void btnatualizarClick();    // refreshes the list
    void refreshNewRecords();    // adds the records that came after the newest one shown (after each box)
    void setMonitoring(bool on); // "Monitorar"
    void setRestartOption(bool on) { m_restartOption = on; } // hidden "Reiniciar Processo Automaticamente"
    void FormClose(); // asks the cycle to stop; the controller lets go of it

    // Called from any thread: the line is handed to the main thread.
    void Monitoragem(const QString& text);
    // A warning for the operator (".:: Advertência ::."): the window shows it in a box, a headless
    // run prints it.
    void Advertencia(const QString& text) { emit warningRaised(text); }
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
    QString progressText() const;
    bool monitoring() const { return m_monitoring; }
    QStringList monitorLines() const; // the monitoring memo
    bool restartTimerActive() const { return TimerThread.isActive(); }
    int restartTimerInterval() const { return TimerThread.interval(); }

    // --- State shared with the reading thread ---------------------------------------------------
    std::atomic<bool> vErroThread{false};
    std::atomic<bool> vReiniciaThread{false};
    bool restartOption() const { return m_restartOption; }
    DeviceFields devices;
    QString vControleValor; // only the reading thread touches it
    int codControleConexao = 10;
    TThreadLeitura* currentThread() const { return m_thread.data(); }

    // Makes the reading thread of a start; tests replace it.
    std::function<TThreadLeitura*(StationController&)> threadFactory;

signals:
    void stateChanged();
    void progressChanged(const QString& text);
    void monitorLineAdded(const QString& line);
    void monitorCleared();
    void listAboutToRefresh(); // MainTable is about to be closed and reopened
    void listRefreshed();      // ... and is open again (or closed, when reopening failed)
    void linesReloaded();
    void cycleEnded(); // the current cycle's thread has ended (after ExecutarDepoisThread ran)
    void warningRaised(const QString& text);

private:
    Q_INVOKABLE void appendMonitorLine(const QString& line);
    void setPanel(PanelState state);
    void bindList(Query& list, double after) const;
    void openLineQueries();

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
    QTimer TimerThread;
    mutable QMutex m_textMutex;
    QString m_progress = QStringLiteral("Parado");
    QStringList m_memo{QStringLiteral("mmMonitorar")};
    QPointer<TThreadLeitura> m_thread;
    quint64 m_cycle = 0; // counts the threads made; the end of a thread counts only while it is current
    QList<QPointer<TThreadLeitura>> m_threads; // every thread still running, old ones included
};
