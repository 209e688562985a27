#pragma once

#include "query.h"
#include "torfresma_server.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class StationController;
class Transaction;

// The reading thread: one production cycle, box after box, until it is told to stop. It is created
// suspended by "Iniciar" (its constructor opens the line's devices on the main thread) and started
// by the window; it frees itself when its run ends, and its end-of-run event reaches the window on
// the main thread.
class TThreadLeitura : public QThread {
    Q_OBJECT

public:
    explicit TThreadLeitura(StationController& window);
    ~TThreadLeitura() override;

    // The per-box state is cleared at the start of each turn and by the window before a start.
    virtual void ZeraVariaveisThread();
    // Closes the devices of the cycle (the window calls it, on the main thread, when it stops).
    virtual void DesconectarThread();

    // The termination flag: set by the window (stop, restart, close) or by the cycle itself.
    void Terminate();
    bool Terminated() const { return m_terminated.load(); }

    // Wakes a wait of the cycle: a device has left something for it.
    void wake();

    // The conveyor supplier of the chosen line: "Asuan", "Aplipack", "Torfresma" or other.
    const QString& vEsteira() const { return m_vEsteira; }
    // The server a Torfresma conveyor connects to (null on other lines).
    TorfresmaServer* ssServerAutomatizacao() const { return m_server; }

protected:
    void run() override;
    // The production cycle; a test may replace it.
    virtual void Execute();

    // Waits until `ready` holds or the thread is told to stop, without spinning. Returns ready().
    bool waitUntil(const std::function<bool()>& ready,
                   std::chrono::milliseconds limit = std::chrono::milliseconds::max());

    StationController& m_window;

private:
    // --- Set-up and the end of the cycle ------------------------------------------------------
    void CriaQueries();
    void VerificarPerifericos();
    void closeDevices();
    void saveLineLog();

    // --- One box ------------------------------------------------------------------------------
    void turn();
    QString LeituraCaixa();
    void runChecks();
    void recordAcceptedBox();
    void recordRejectedBox();
    void failureGuard(const QString& reason);
    void insertProductionRecord(const QVariant& preLabel, const QString& message);
    void answerConveyor(const QString& text);

    // Order, item, dates and tare of the box.
    void BuscaOrdemProducao(const QString& productCode);
    void BuscaDetalhesProduto(const QString& productCode);
    QString missingOrderError(const QString& productCode);
    void DefineDatas();
    void CalculaTara();
    void VerificaQuantidadeProduzida();
    QDate productionDay();
    void checkWeight();
    bool pieceControlInForce();
    void checkTraceability();
    void VerificaLoteSeparacao();

    // --- Hand-overs to the window (queued) ----------------------------------------------------
    void Aguardando();
    void Sincronizar();
    void ExecutaBotaoAtualizar();
    void log(const QString& text);

    // The box's writes are one unit: from the first write to the commit, before the line hears.
    void beginUnit();
    void commitUnit();
    void rollbackUnit();

    QVariant serialAsNumber() const;
    QString errorFor(int code) const;

    std::atomic<bool> m_terminated{false};
    std::mutex m_waitMutex;
    std::condition_variable m_wakeUp;
    quint64 m_wakeCount = 0;

    std::unique_ptr<Transaction> m_unit;
    QPointer<TorfresmaServer> m_server;

public:
    // --- Queries (the thread's own copies) ----------------------------------------------------
    Query Q_DetalhesProduto, Q_OrdemProducao, Q_Prioridade_OP, Q_OrdemProducaoDefault, Q_InsereLoteEntrada,
        Q_Tara, Q_Aux, Q_InsereProducao_Automatica, Q_LinhaProducao, Q_Parametros, Q_DestinoOP,
        Q_LoteSeparacao, Q_PreEtiquetaQtdAmostra, Q_PreEtiqueta, Q_BuscaOPAtiva, Q_InsereLoteSeparacao,
        Q_AlteraPreEtiqueta, Q_LoteSeparacaoById, Q_PreEtiquetaDaCaixa;

    // --- The line and the box -----------------------------------------------------------------
    QString m_vEsteira;
    int vLinhaProducao = 0;
    int vImprimiEtiquetaErro = 0;
    QString vERRO;
    QString FRetorno, FCodigoProduto, FNumeroCaixa, FPecas, FPeso, FSequencialProduto;
    QVariant boxCompany; // company of the pre-label's line

    double Peso_Gravar = 0, p_tara = 0, p_pesoCarretilha = 0, p_pesoGancheira = 0;
    double peso_embalagem_externa = 0, tara_embalagem = 0, peso_embalagem_agregado = 0, taraAgregada = 0;
    double vUtilizaEmbalagemPlastica = 0;
    double peso_minimo = 0, peso_maximo = 0, peca_minima = 0, peca_maxima = 0;
    double pesopadraoMinimo = 0, pesopadraoMaximo = 0, vPesoPadraoReal = 0;
    QString numero_op;
    double vIdProcesso = 0, idioma_padrao = 0, parametro_lote = 0;
    QString numero_lote;
    QString Operacao, v_origem, Origem, sexo;
    QVariant data_producao, data_impressa, data_Validade, data_abate;
    QDateTime p_data;
    QString v_especieMovimento;
    QVariant codigo_almoxarifado;
    bool utilizaControlePC = false;
    bool reprocessa = false, reimpressao = false;
    double vIdLoteEntrada = 0;
    QVariant p_qtd_pc; // the piece count bound to the tare query; Null when the reading has none
};
