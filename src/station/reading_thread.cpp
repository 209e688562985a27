#include "reading_thread.h"

#include "box_number.h"
#include "box_record.h"
#include "cycle_queries.h"
#include "database_error.h"
#include "error_codes.h"
#include "lot_queries.h"
#include "number_text.h"
#include "query_helpers.h"
#include "station_controller.h"
#include "station_queries.h"
#include "torfresma_server.h"

#include <QFile>
#include <QMetaObject>
#include <QTextStream>

// --- Life cycle -----------------------------------------------------------------------------------

TThreadLeitura::TThreadLeitura(StationController& window) : m_window(window) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    m_vEsteira = window.lineValue(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString();
    vImprimiEtiquetaErro = window.lineValue(QStringLiteral("imprime_etiqueta_erro")).toInt();
    CriaQueries();
    if (m_vEsteira != u"Asuan")
        VerificarPerifericos();
}

TThreadLeitura::~TThreadLeitura() {
    Terminate();
    wait();
    delete m_server.data();
}

void TThreadLeitura::CriaQueries() {
    Q_DetalhesProduto.setSql(cyclesql::Q_DetalhesProduto());
    Q_OrdemProducao.setSql(cyclesql::Q_OrdemProducao());
    Q_Prioridade_OP.setSql(cyclesql::Q_Prioridade_OP());
    Q_OrdemProducaoDefault.setSql(cyclesql::Q_OrdemProducaoDefault());
    Q_InsereLoteEntrada.setSql(boxRecordInsertSql());
    Q_Tara.setSql(cyclesql::Q_Tara());
    Q_InsereProducao_Automatica.setSql(cyclesql::Q_InsereProducao_Automatica());
    Q_LinhaProducao.setSql(stationsql::Q_LinhaProducao());
    Q_Parametros.setSql(stationsql::Q_Parametros());
    Q_DestinoOP.setSql(lotsql::Q_DestinoOP());
    Q_LoteSeparacao.setSql(lotsql::Q_LoteSeparacao());
    Q_PreEtiquetaQtdAmostra.setSql(lotsql::Q_PreEtiquetaQtdAmostra());
    Q_PreEtiqueta.setSql(lotsql::Q_PreEtiqueta(lotsql::PreLabelFilter::ProductAndOrder));
    Q_PreEtiquetaDaCaixa.setSql(lotsql::Q_PreEtiqueta(lotsql::PreLabelFilter::PreLabel));
    Q_LoteSeparacaoById.setSql(lotsql::Q_LoteSeparacaoById());
    Q_BuscaOPAtiva.setSql(lotsql::Q_BuscaOPAtiva());
    Q_InsereLoteSeparacao.setSql(lotsql::Q_InsereLoteSeparacao());
    Q_AlteraPreEtiqueta.setSql(lotsql::Q_AlteraPreEtiqueta());
}

void TThreadLeitura::ZeraVariaveisThread() {
    m_window.devices.clear(DeviceFields::ComPortLeitor);
    m_window.devices.clear(DeviceFields::ComPortBalanca);
    vERRO.clear();
    FCodigoProduto.clear();
    FNumeroCaixa.clear();
    FPecas.clear();
    FPeso.clear();
    FSequencialProduto.clear();
    FRetorno.clear();
    numero_op.clear();
    data_producao = QVariant();
    data_Validade = QVariant();
    data_abate = QVariant();
    vIdLoteEntrada = 0;
    vPesoPadraoReal = 0;
    vIdProcesso = 0;
}

void TThreadLeitura::DesconectarThread() {
    closeDevices();
}

void TThreadLeitura::Terminate() {
    m_terminated = true;
    requestInterruption();
    wake();
}

void TThreadLeitura::wake() {
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        ++m_wakeCount;
    }
    m_wakeUp.notify_all();
}

bool TThreadLeitura::waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto deadline = limit == std::chrono::milliseconds::max()
                              ? std::chrono::steady_clock::time_point::max()
                              : std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(m_waitMutex);
    for (;;) {
        const quint64 seen = m_wakeCount;
        lock.unlock();
        if (ready())
            return true;
        if (Terminated())
            return false;
        lock.lock();
        if (m_wakeCount != seen)
            continue; // woken while looking: look again
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            m_wakeUp.wait(lock);
        } else if (m_wakeUp.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            return ready();
        }
    }
}

void TThreadLeitura::run() {
    Execute();
}

// --- The cycle ------------------------------------------------------------------------------------

void TThreadLeitura::Execute() {
    try {
        log(QStringLiteral("Inicio do Execute "));
        log(QStringLiteral("Passo DSR = 1 "));
        Aguardando();
        log(QStringLiteral("Inicia While"));
        while (!Terminated())
            turn();
    } catch (const std::exception& e) {
        failureGuard(QString::fromUtf8(e.what()));
    }
    // The end of the cycle, after the loop, a failure or a stop.
    closeDevices();
    m_terminated = true;
    saveLineLog();
}

void TThreadLeitura::turn() {
    log(QStringLiteral("Inicia ZeraVariaveisThread"));
    ZeraVariaveisThread();
    FRetorno = LeituraCaixa();
    if (!FRetorno.isEmpty()) {
        log(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + FRetorno);
        log(QStringLiteral("Passo DSR = 0 "));
        Sincronizar();
        runChecks();
        if (vERRO.isEmpty())
            recordAcceptedBox();
    }
    if (!vERRO.isEmpty())
        recordRejectedBox();
}

QString TThreadLeitura::errorFor(int code) const {
    return errorText(ErrorCode(code));
}

QVariant TThreadLeitura::serialAsNumber() const {
    bool ok = false;
    const qint64 serial = FNumeroCaixa.trimmed().toLongLong(&ok);
    return ok ? QVariant(double(serial)) : QVariant();
}

void TThreadLeitura::runChecks() {
    // 1: the product code, a number written back without its leading zeros.
    FCodigoProduto = QString::number(requireInteger(FRetorno.left(9), "código do produto"));
    if (FCodigoProduto.isEmpty() || FCodigoProduto == u"0")
        vERRO = errorText(ErrorCode::ERROR_0001);
    // 2: the pre-label serial.
    if (vERRO.isEmpty()) {
        FNumeroCaixa = FRetorno.mid(9, 10);
        if (FNumeroCaixa.isEmpty() || FNumeroCaixa == u"0000000000")
            vERRO = errorText(ErrorCode::ERROR_0001);
    }
    // 3: a box already recorded with this pre-label.
    if (vERRO.isEmpty()) {
        Q_Aux.setSql(cyclesql::boxAlreadyUsed());
        Q_Aux.paramByName(QStringLiteral("id_pre_etiqueta")).value =
            serialAsNumber().isValid() ? serialAsNumber() : 0.0;
        Q_Aux.open();
        if (!Q_Aux.isEmpty())
            vERRO = errorText(ErrorCode::ERROR_0005);
    }
    // 4: the pre-label exists; its line becomes the box's line.
    bool preLabelFound = false;
    QString sample;
    QVariant sampleCollected;
    if (vERRO.isEmpty()) {
        Q_Aux.setSql(cyclesql::preLabel());
        Q_Aux.paramByName(QStringLiteral("id_pre_etiqueta"))
            .setAsFloat(double(requireInteger(FNumeroCaixa, "pré-etiqueta")));
        Q_Aux.open();
        if (Q_Aux.isEmpty()) {
            vERRO = errorText(ErrorCode::ERROR_0004);
        } else {
            preLabelFound = true;
            vLinhaProducao = int(Q_Aux.fieldByName(QStringLiteral("id_linha_producao")).asInteger());
            boxCompany = Q_Aux.fieldByName(QStringLiteral("codigo_empresa")).value();
            sample = Q_Aux.fieldByName(QStringLiteral("amostra")).asString();
            sampleCollected = Q_Aux.fieldByName(QStringLiteral("data_coleta_amostra")).value();
        }
    }
    // 5: the box's line is active, automated, of a permitted company and the user's.
    if (vERRO.isEmpty()) {
        Q_LinhaProducao.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
        Q_LinhaProducao.open();
        if (Q_LinhaProducao.isEmpty())
            vERRO = errorText(ErrorCode::ERROR_0014);
        else
            vImprimiEtiquetaErro =
                int(Q_LinhaProducao.fieldByName(QStringLiteral("imprime_etiqueta_erro")).asInteger());
    }
    // 6: a pre-label picked as a sample whose sample was not collected; it replaces ERROR_0014.
    if (preLabelFound && (vERRO.isEmpty() || vERRO.startsWith(errorName(ErrorCode::ERROR_0014))) &&
        sample == u"S" && sqlvalue::isNull(sampleCollected))
        vERRO = errorText(ErrorCode::ERROR_0018);
    // 7: the weight, in grams after position 25.
    if (vERRO.isEmpty()) {
        FPeso = FRetorno.mid(25);
        FPeso.remove(u'g');
        Peso_Gravar = requireNumber(FPeso, "peso") / 1000.0;
        if (Peso_Gravar <= 0)
            vERRO = errorText(ErrorCode::ERROR_0002);
    }
    // 8: the piece count (an Asuan PLC always sends one).
    if (vERRO.isEmpty()) {
        FPecas = FRetorno.mid(22, 2);
        if (m_vEsteira == u"Asuan" && (FPecas.trimmed().isEmpty() || FPecas == u"00"))
            vERRO = errorText(ErrorCode::ERROR_0010);
    }
    if (vERRO.isEmpty()) {
        Operacao = Q_LinhaProducao.fieldByName(QStringLiteral("tipo_processo")).asString();
        v_origem = Operacao;
        if (Operacao == u"D")
            Origem = QStringLiteral("P");
        else if (Operacao == u"E" || Operacao == u"M" || Operacao == u"I" || Operacao == u"T")
            Origem = Operacao;
        const double processLocation =
            m_window.Q_Processo.valueAt(0, QStringLiteral("CODIGO_ALMOXARIFADO")).toDouble();
        const QVariant lineLocation =
            Q_LinhaProducao.fieldByName(QStringLiteral("codigo_almoxarifado_producao")).value();
        codigo_almoxarifado = processLocation > 0 ? QVariant(processLocation) : lineLocation;
        reprocessa = false;
        reimpressao = false;
    }
    // 9: the order and item of the product.
    if (vERRO.isEmpty()) {
        BuscaDetalhesProduto(FCodigoProduto);
        // Without a location of its own the box takes the one of its own order's product.
        if (vERRO.isEmpty() && sqlvalue::isNull(codigo_almoxarifado))
            codigo_almoxarifado = Q_OrdemProducao.fieldByName(QStringLiteral("codigo_almoxarifado")).value();
    }
    // 10 and 11: the item's piece limits.
    if (vERRO.isEmpty()) {
        const qint64 pieces = requireInteger(FPecas, "quantidade de peças");
        if (pieces < peca_minima)
            vERRO = errorText(ErrorCode::ERROR_0011);
        else if (pieces > peca_maxima)
            vERRO = errorText(ErrorCode::ERROR_0012);
    }
    // 12: the net weight, or the band of a standard-weight product.
    if (vERRO.isEmpty())
        checkWeight();
    // 13: the traceability limit on pieces.
    if (vERRO.isEmpty())
        checkTraceability();
    // 14: separation lots and sampling; its writes belong to the box's unit.
    if (vERRO.isEmpty())
        VerificaLoteSeparacao();
}

// --- Records --------------------------------------------------------------------------------------

void TThreadLeitura::beginUnit() {
    if (!m_unit)
        m_unit = std::make_unique<Transaction>(Query().session());
}

void TThreadLeitura::commitUnit() {
    if (m_unit) {
        m_unit->commit();
        m_unit.reset();
    }
}

void TThreadLeitura::rollbackUnit() {
    m_unit.reset();
}

void TThreadLeitura::insertProductionRecord(const QVariant& preLabel, const QString& message) {
    beginUnit();
    Q_Aux.setSql(cyclesql::nextProductionRecordId());
    Q_Aux.open();
    const QVariant id = Q_Aux.fieldByName(QStringLiteral("id_producao_automatica")).value();
    Query& q = Q_InsereProducao_Automatica;
    for (Param& p : q.params())
        p.clear();
    q.paramByName(QStringLiteral("id_producao_automatica")).value = id;
    q.paramByName(QStringLiteral("id_pre_etiqueta")).value = preLabel;
    if (vIdLoteEntrada > 0)
        q.paramByName(QStringLiteral("id_lote_entrada")).setAsFloat(vIdLoteEntrada);
    q.paramByName(QStringLiteral("data_producao")).value = data_producao;
    if (vLinhaProducao != 0)
        q.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
    q.paramByName(QStringLiteral("string_plc")).setAsString(FRetorno);
    q.paramByName(QStringLiteral("mensagem_erro")).setAsString(message);
    q.paramByName(QStringLiteral("id_tabela_pcp")).setAsString(numero_op);
    q.execSQL();
}

void TThreadLeitura::recordAcceptedBox() {
    beginUnit();
    Q_Aux.setSql(cyclesql::nextBoxRecordId());
    Q_Aux.open();
    vIdLoteEntrada = Q_Aux.fieldByName(QStringLiteral("id_lote_entrada")).asFloat();
    const QVariant movementType = Q_Parametros.fieldByName(QStringLiteral("producao")).value();
    v_especieMovimento =
        LookupValue(QStringLiteral("VELDA_MAT.TIPO_MOVIMENTACAO"), QStringLiteral("CODIGO_ESPECIE"),
                    QStringLiteral("CODIGO_TIPO_MOVIMENTACAO"), QString(), movementType)
            .toString();
    log(QStringLiteral("Gerando Numero Caixa"));
    const QString boxNumber = GeraNumeroCaixa(vLinhaProducao);
    log(QStringLiteral("Gerado Numero Caixa:") + boxNumber);

    Query& box = Q_InsereLoteEntrada;
    auto set = [&box](const char* name, const QVariant& value) {
        box.paramByName(QLatin1String(name)).value = value;
    };
    set("id_lote_entrada", vIdLoteEntrada);
    set("numero_caixa", boxNumber);
    set("data_producao", data_producao);
    set("sequencial_produto", requireNumber(FSequencialProduto, "produto"));
    set("peso", Peso_Gravar);
    set("tipo_movimento", movementType);
    set("especie_movimento", v_especieMovimento);
    set("data_validade", data_Validade);
    set("quantidade", double(requireInteger(FPecas, "quantidade de peças")));
    set("tara_total", p_tara);
    set("reprocessamento", reprocessa ? 1 : 0);
    set("reimpressao", reimpressao ? 1 : 0);
    set("codigo_almoxarifado", codigo_almoxarifado);
    set("tara_embalagem", tara_embalagem);
    set("tara_caixa", peso_embalagem_externa);
    set("data_etiqueta", GetServerDateTime());
    set("id_idioma", idioma_padrao);
    set("data_impressa", data_impressa);
    set("sexo", sexo);
    set("origem", Origem);
    set("nome_terminal", m_window.stationName());
    set("id_tabela_pcp", Q_DetalhesProduto.paramByName(QStringLiteral("ordem_producao")).value);
    set("id_item_tabela_pcp", Q_DetalhesProduto.paramByName(QStringLiteral("id_item_tabela_pcp")).value);
    set("id_parametro_lote", parametro_lote);
    set("id_linha_producao", double(vLinhaProducao));
    set("codigo_sif", Q_Parametros.fieldByName(QStringLiteral("sif")).value());
    set("id_ordem_venda", Q_DetalhesProduto.fieldByName(QStringLiteral("id_ordem_venda")).value());
    set("data_abate", data_abate);
    set("peso_padrao_real", vPesoPadraoReal);
    set("id_processo", vIdProcesso);
    box.execSQL();
    log(QStringLiteral("Gerado Lote Entrada"));

    if (m_vEsteira != u"Asuan")
        VerificaQuantidadeProduzida();
    insertProductionRecord(serialAsNumber(), QStringLiteral("Gerado Lote Entrada"));
    log(QStringLiteral("Gerado Lote Producao Automatizada"));
    commitUnit(); // the box is on disk before the line hears of it

    if (m_vEsteira == u"Torfresma")
        answerConveyor(QStringLiteral("200: Transação OK"));
    Aguardando();
    log(QStringLiteral("Setado DSR = 1"));
    ExecutaBotaoAtualizar();
}

void TThreadLeitura::recordRejectedBox() {
    const bool withPreLabel = !FNumeroCaixa.isEmpty() && !vERRO.startsWith(errorName(ErrorCode::ERROR_0004));
    insertProductionRecord(withPreLabel ? serialAsNumber() : QVariant(), vERRO);
    commitUnit();
    if (m_vEsteira == u"Torfresma")
        answerConveyor(QStringLiteral("400: ") + vERRO);
    Aguardando();
    ExecutaBotaoAtualizar();
}

// An unexpected failure ends the cycle with one production record, and a Torfresma conveyor still
// hears about its box.
void TThreadLeitura::failureGuard(const QString& reason) {
    rollbackUnit(); // nothing of the box is half-written
    log(QStringLiteral("Erro: ") + reason);
    m_window.vErroThread = true;
    m_window.vReiniciaThread = m_window.restartOption();
    try {
        insertProductionRecord(serialAsNumber(), vERRO);
        commitUnit();
    } catch (const std::exception& e) {
        rollbackUnit();
        log(QStringLiteral("Erro ao gravar o registro da falha: ") + QString::fromUtf8(e.what()));
    }
    if (m_vEsteira == u"Torfresma" && !FRetorno.isEmpty())
        answerConveyor(QStringLiteral("400: ") + errorText(ErrorCode::ERROR_9999));
    ExecutaBotaoAtualizar();
}

// --- Devices --------------------------------------------------------------------------------------

void TThreadLeitura::closeDevices() {
    if (!m_server)
        return;
    if (QThread::currentThread() == m_server->thread())
        m_server->close();
    else
        QMetaObject::invokeMethod(
            m_server.data(),
            [server = m_server] {
                if (server)
                    server->close();
            },
            Qt::QueuedConnection);
}

void TThreadLeitura::answerConveyor(const QString& text) {
    if (m_server && !m_server->answerAndWait(text, 5000))
        log(QStringLiteral("Resposta não entregue à esteira: ") + text);
}

// The monitoring memo goes to the line log in the temporary folder, one memo line per line.
void TThreadLeitura::saveLineLog() {
    const QString name = GetTempFolder() + QStringLiteral("logEsteira") +
                         QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyy_HHmmss")) +
                         QStringLiteral(".doc");
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream out(&file);
    for (const QString& line : m_window.monitorLines())
        out << line << '\n';
}

// --- Hand-overs -----------------------------------------------------------------------------------

void TThreadLeitura::log(const QString& text) {
    m_window.Monitoragem(text);
}

void TThreadLeitura::Aguardando() {
    if (m_vEsteira == u"Aplipack")
        m_window.setProgressText(QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack..."));
    else if (m_vEsteira != u"Asuan")
        m_window.setProgressText(QStringLiteral("ERP Disponível - Aguardando..."));
}

void TThreadLeitura::Sincronizar() {
    if (m_vEsteira == u"Aplipack")
        m_window.setProgressText(QStringLiteral("Executando Processo..."));
    else if (m_vEsteira != u"Asuan")
        m_window.setProgressText(QStringLiteral("Lendo Peso..."));
}

void TThreadLeitura::ExecutaBotaoAtualizar() {
    // On the main thread no exception may escape: a list that cannot be read is said in the log.
    QMetaObject::invokeMethod(
        &m_window,
        [window = &m_window] {
            try {
                window->refreshNewRecords();
            } catch (const std::exception& e) {
                window->Monitoragem(QStringLiteral("Erro ao atualizar a lista: ") +
                                    QString::fromUtf8(e.what()));
            }
        },
        Qt::QueuedConnection);
}
