#include "scale_parameters_query.h"

#include <QStringList>

QString scaleParametersSql(ScaleItemFilter filter, bool withWeighingSequenceColumns) {
    QStringList columns;
    // The item's value, else the header's.
    for (const char* c : {"ARMAZENA_BUFFER",
                          "BITS_DADOS",
                          "BITS_PARADA",
                          "BITS_SEGUNDOS",
                          "CARACTER_ESTAB",
                          "CARACTER_ZERADA",
                          "CASAS_DECIMAIS_ARREDONDA_PESO",
                          "CONTROLE_FLUXO",
                          "FIM_STRING",
                          "INICIO_STRING",
                          "INTERVALO_PESO",
                          "MASCARA_STRING_PESO",
                          "NUMERO_DECIMAIS",
                          "PARIDADE",
                          "PORTA",
                          "POSICOES_ESTAB",
                          "POSICOES_PESO",
                          "QUANTIDADE_VERIFICACAO_PESO",
                          "SLEEP",
                          "TAMANHO_STRING",
                          "UTILIZA_ESTABILIZACAO_BALANCA",
                          "VARIACAO_VERIFICACAO_PESO"})
        columns << QStringLiteral("NVL(PBI.%1, P.%1) %1").arg(QLatin1String(c));
    columns << QStringLiteral("NVL(B.NOME_MODELO_BALANCA, P.BALANCA) NOME_MODELO_BALANCA")
            << QStringLiteral("NVL(B.ROTINA, 'G') ROTINA");
    // The header only.
    for (const char* c : {"UTILIZA_ESTABILIZACAO_BALANCAO",
                          "PORTA_LEITOR",
                          "TIPO_LEITOR",
                          "STRING_INICIO_LEITOR",
                          "STRING_FIM_LEITOR",
                          "BITS_SEGUNDOS_LEITOR",
                          "BITS_DADOS_LEITOR",
                          "BITS_PARADA_LEITOR",
                          "USA_SPOOL_IMPRESSAO_ETIQUETA",
                          "TERMINAL_SEM_PORTA_SERIAL",
                          "PARIDADE_LEITOR",
                          "CONTROLE_FLUXO_LEITOR",
                          "PORTA_LEITOR_PH",
                          "TIPO_LEITOR_PH",
                          "BITS_SEGUNDOS_LEITOR_PH",
                          "BITS_DADOS_LEITOR_PH",
                          "BITS_PARADA_LEITOR_PH",
                          "PARIDADE_LEITOR_PH",
                          "CONTROLE_FLUXO_LEITOR_PH",
                          "STRING_INICIO_LEITOR_PH",
                          "STRING_FIM_LEITOR_PH",
                          "TAMANHO_STRING_LEITOR_PH",
                          "TAMANHO_MEDICAO_PH",
                          "POSICAO_INICIO_MEDICAO_PH",
                          "NUMERO_DECIMAIS_MEDICAO_PH",
                          "UTILIZA_RFID",
                          "UTILIZA_LEITOR_PH",
                          "EQUIP_CLAS_UTILIZA",
                          "EQUIP_CLAS_CONFIRMACAO_AUTO",
                          "EQUIP_CLAS_CARC_INI_STR",
                          "EQUIP_CLAS_CARC_FIM_STR",
                          "EQUIP_CLAS_PORTA",
                          "EQUIP_CLAS_BITS_SEGUNDOS",
                          "EQUIP_CLAS_BITS_DADOS",
                          "EQUIP_CLAS_BITS_PARADA",
                          "EQUIP_CLAS_PARIDADE",
                          "EQUIP_CLAS_CONTROLE_FLUXO",
                          "EQUIP_CLAS_INICIO_TOUCINHO",
                          "EQUIP_CLAS_TAMANHO_TOUCINHO",
                          "EQUIP_CLAS_INICIO_LOMBO",
                          "EQUIP_CLAS_TAMANHO_LOMBO",
                          "EQUIP_CLAS_INICIO_PCM",
                          "EQUIP_CLAS_TAMANHO_PCM"})
        columns << QStringLiteral("P.%1").arg(QLatin1String(c));
    // The item only.
    for (const char* c : {"COMANDO_LEITURA_BALANCA", "PROTOCOLO_CAPTURA_PESO", "COMUNICACAO",
                          "ID_PARAMETRO_BALANCA_ITEM", "DETECTAR_PORTA_SERIAL", "IP", "IP_PORTA"})
        columns << QStringLiteral("PBI.%1").arg(QLatin1String(c));
    columns << QStringLiteral("PBI.ID_PARAMETRO_BALANCA_ITEM ID_PARAMETRO_BALANCA_ITEM_2");
    for (const char* c :
         {"TROCAR_PROD_BALANCA_ZERADA", "PORTA_IMPRESSORA_1", "PORTA_IMPRESSORA_2", "TERMINAL_DIF",
          "ATIVA_LEITOR_2", "PORTA_LEITOR_2", "TIPO_LEITOR_2", "STRING_INICIO_LEITOR_2",
          "STRING_FIM_LEITOR_2", "BITS_SEGUNDOS_LEITOR_2", "BITS_DADOS_LEITOR_2", "BITS_PARADA_LEITOR_2",
          "PARIDADE_LEITOR_2", "CONTROLE_FLUXO_LEITOR_2", "TAMANHO_STRING_LEITOR_2",
          "ENV_FEEDBACK_LEITOR_SERIAL_2", "ID_PARAMETRO_BALANCA", "ENVIAR_FEEDBACK_LEITOR_SERIAL"})
        columns << QStringLiteral("P.%1").arg(QLatin1String(c));
    columns << QStringLiteral("NVL(PBI.TAMANHO_BUFFER, 0) TAMANHO_BUFFER");
    if (withWeighingSequenceColumns)
        for (const char* c : {"FORMA_ENVIO_PESO", "POSICAO_INICIO_SEQ_PESAGEM", "TAMANHO_SEQ_PESAGEM"})
            columns << QStringLiteral("NVL(PBI.%1, B.%1) %1").arg(QLatin1String(c));

    QStringList lines{
        QStringLiteral("SELECT /*ROTINASBALANCA*/ ") + columns.join(QStringLiteral(",\n       ")),
        QStringLiteral("FROM VELDA_PCP.PARAMETRO_BALANCA P"),
        QStringLiteral("LEFT JOIN VELDA_PCP.PARAMETRO_BALANCA_ITEM PBI ON PBI.ID_PARAMETRO_BALANCA = "
                       "P.ID_PARAMETRO_BALANCA"),
        QStringLiteral("LEFT JOIN VELDA_PCP.BALANCA B ON B.ID_BALANCA = PBI.ID_BALANCA"),
        QStringLiteral("WHERE P.ESTACAO = :NOME_ESTACAO"),
        QStringLiteral("AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA")};
    switch (filter) {
    case ScaleItemFilter::GivenItem:
        lines << QStringLiteral("AND PBI.ID_PARAMETRO_BALANCA_ITEM = :ITEM_BALANCA");
        break;
    case ScaleItemFilter::DefaultItemBound:
        lines << QStringLiteral("AND NVL(PBI.PADRAO,1) = 1")
              << QStringLiteral("AND :ITEM_BALANCA = :ITEM_BALANCA");
        break;
    case ScaleItemFilter::DefaultItemOnly:
        lines << QStringLiteral("AND NVL(PBI.PADRAO,1) = 1");
        break;
    }
    return lines.join(u'\n');
}
