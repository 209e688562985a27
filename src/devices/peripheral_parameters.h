#pragma once

#include <QString>
#include <QtGlobal>

// A work station's scale, barcode-reader and network-scale settings as they are kept in
// VELDA_PCP.PARAMETRO_BALANCA (the station header), PARAMETRO_BALANCA_ITEM (its scales) and
// BALANCA (the scale models). The record is shared by several kinds of station of the plant: it is
// filled whole, and each station acts on the fields it needs.

enum TParidadePeriferico : quint8 { ppNenhum, ppPar, ppImpar, ppMarca, ppEspaco };
enum TControleFluxo : quint8 { cfNenhum, cfHardware, cfSoftware };

struct TParametrizacaoPeriferico {
    bool Parametrizado = false; // the load query found the station
    bool ArmazenaBuffer = false;
    QString Balanca;           // scale model name
    QString TipoRotinaBalanca; // "G" generic decoding routine, "F" fixed routine
    QString PortaComunicacao;  // scale port, e.g. "COM1" or a device path
    int TempoEspera = 0;       // ms before each scale frame is decoded
    QString CaracterEstab;     // one character: a stable weight
    QString CaracterOsc;       // one character: an oscillating weight
    QString MascaraStringPeso;
    int UtilizaEstabilizacaoBalanca = 1;
    int UtilizaEstabilizacaoBalancao = 1;
    int TamanhoBuffer = 0; // exact length of a valid frame; 0 = any length
    int TamanhoString = 0;
    int NumeroDecimais = 0;
    int CaracterInicio = 0; // character code that starts a scale frame; 0 = none
    int CaracterFim = 0;    // character code that ends a scale frame; 0 = none
    int PosicoesInicioPeso = 0;
    int PosicoesInicioEstab = 0;
    int QuantidadeVerificacaoPeso = 0;
    double VariacaoVerificacaoPeso = 0;
    int BitsSegundos = 0;
    int BitsDados = 0;
    double BitsParada = 0;
    TParidadePeriferico Paridade = ppNenhum;
    TControleFluxo ControleFluxo = cfNenhum;
    int IntervaloPeso = 0;
    QString PortaComunicacaoLeitor;
    QString TipoLeitor;
    QString StringInicioLeitor;
    QString StringFimLeitor;
    int BitsSegundosLeitor = 0;
    int BitsDadosLeitor = 0;
    double BitsParadaLeitor = 0;
    TParidadePeriferico ParidadeLeitor = ppNenhum;
    TControleFluxo ControleFluxoLeitor = cfNenhum;
    int EnviarFeedBackLeitorSerial = 0;
    int FormaEnvioPeso = 0;
    int PosicaoInicioIndicadorPesagem = 0;
    int TamanhoIndicadorPesagem = 0;
    int AtivaLeitor2 = 0;
    QString PortaComunicacaoLeitor2;
    QString TipoLeitor2;
    QString StringInicioLeitor2;
    QString StringFimLeitor2;
    int BitsSegundosLeitor2 = 0;
    int BitsDadosLeitor2 = 0;
    double BitsParadaLeitor2 = 0;
    TParidadePeriferico ParidadeLeitor2 = ppNenhum;
    TControleFluxo ControleFluxoLeitor2 = cfNenhum;
    int EnviarFeedBackLeitorSerial2 = 0;
    QString PortaComunicacaoLeitorPH;
    QString TipoLeitorPH;
    int BitsSegundosLeitorPH = 0;
    int BitsDadosLeitorPH = 0;
    double BitsParadaLeitorPH = 0;
    TParidadePeriferico ParidadeLeitorPH = ppNenhum;
    TControleFluxo ControleFluxoLeitorPH = cfNenhum;
    int TerminalPossuiLeitorPH = 0;
    QString StringInicioLeitorPH;
    QString StringFimLeitorPH;
    int TamanhoMedicaoPH = 0;
    int PosicaoInicioMedicaoPH = 0;
    int NumeroDecimaisMedicaoPH = 0;
    bool UsaSpoolImpressaoEtiqueta = false;
    int TerminalSemPortaSerial = 0;
    int utilizaRFID = 0;
    bool EquipClasConfirmacaoAuto = false;
    QString EquipClasCarcIniStr;
    QString EquipClasCarcFimStr;
    QString EquipClasPortaComunicacao;
    int EquipClasBitsSegundos = 0;
    int EquipClasBitsDados = 0;
    double EquipClasBitsParada = 0;
    TParidadePeriferico EquipClasParidade = ppNenhum;
    TControleFluxo EquipClasControleFluxo = cfNenhum;
    qint16 PosicaoInicialToucinho = 0;
    qint16 TamanhoToucinho = 0;
    qint16 PosicaoInicialLombo = 0;
    qint16 TamanhoLombo = 0;
    qint16 PosicaoCarneMagra = 0;
    qint16 TamanhoCarneMagra = 0;
    qint16 ComandoLeituraPrix = 0;
    qint16 protocoloBalancaPrix = 0; // 0 conventional, 1 PRT1, 2 Tru-Test
    qint16 trocarProdBalancaZerada = 0;
    qint16 protocoloCapturaPeso = 0; // the same column as protocoloBalancaPrix
    QString portaImpressora1;
    QString portaImpressora2;
    QString balancaComunicacao; // "S" serial scale, "I" network scale
    QString balancaIP;
    // A whole TCP port number: the plant's network scales listen on ports up to 65535, which a
    // 16-bit signed field would turn negative.
    int balancaIpPorta = 0;
    qint16 terminalDIF = 0;
    qint16 detectar_porta_serial = 0; // 1 = find the scale's serial port by trying COM1..COM20
    double id_parametro_balanca_item = 0;
    double id_parametro_balanca = 0;
};

// The parity and flow-control words of the parameter tables, compared in upper case. An unknown
// parity word, the empty one included, means space parity; an unknown flow word means none.
TParidadePeriferico parityFromText(const QString& text);
TControleFluxo flowFromText(const QString& text);

// A port name as the record keeps it: a Windows name in upper case ("com1" becomes "COM1"); a
// device path (starting with '/') exactly as written, since another case names another file.
QString portNameFromColumn(const QString& text);

// Loads the parameters of the work station `stationName` of the company `companyCode` for the scale
// item `scaleItemId`, or for the station's default item when it is 0. When the station has no
// parameters the record keeps its defaults and `Parametrizado` is false. Database errors propagate.
TParametrizacaoPeriferico CarregaParametrizacaoPeriferico(int companyCode, const QString& stationName,
                                                          int scaleItemId);
