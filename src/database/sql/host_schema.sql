-- Host database of the plant, as the production station sees it.
--
-- Names are written the Oracle way (schema.object). On the embedded database the session
-- flattens them to one name per object (velda_pcp.linha_producao -> velda_pcp__linha_producao),
-- so the whole plant lives in one file. Column types follow one rule:
--   INTEGER  identifiers, codes kept as numbers, counts and flags
--   REAL     measures: weights, tares, factors, quantities
--   TEXT     texts and codes kept as text
--   DATE     a day count since 1899-12-30 with the time as fraction (REAL on SQLite)
--   BLOB     pictures
-- The loader reads CREATE SEQUENCE itself and adds the date conversion triggers of the DATE
-- columns, so this file holds neither sequence tables nor triggers.
-- Every statement ends at the end of its line.

-- =============================================================================================
-- Oracle's one-row table
-- =============================================================================================

-- The one-row table that SELECT ... FROM dual reads.
CREATE TABLE dual (dummy TEXT);
INSERT INTO dual VALUES ('X');

-- =============================================================================================
-- velda: session-wide tables
-- =============================================================================================

-- Connection parameters the host leaves for the module (name "*BDE*" + parameter, value, position).
CREATE TABLE velda.velda_session (
    name TEXT NOT NULL,
    c_value TEXT,
    n_value INTEGER
);

-- Companies the logged-in user may work with.
CREATE TABLE velda.empresas_permitidas (
    codigo_empresa INTEGER NOT NULL PRIMARY KEY
);

-- Installation-wide settings, one row.
CREATE TABLE velda.config_velda (
    id_config_velda INTEGER PRIMARY KEY,
    nome_instalacao TEXT,
    versao_banco TEXT,
    idioma_padrao INTEGER,
    codigo_empresa_padrao INTEGER,
    contabilizacao_online INTEGER,
    pasta_arquivos TEXT,
    servidor_email TEXT
);
INSERT INTO velda.config_velda (id_config_velda, nome_instalacao, versao_banco, idioma_padrao, codigo_empresa_padrao, contabilizacao_online, pasta_arquivos, servidor_email) VALUES (1, 'Planta embarcada', '1.0', 1, 1, 0, NULL, NULL);

-- Lists of values handed to IN clauses, one list per key (a number, a date or a text per row).
CREATE TABLE velda.clausula_in (
    chave INTEGER NOT NULL,
    numero REAL,
    data DATE,
    caracter TEXT
);
CREATE INDEX velda.ix_clausula_in_chave ON velda.clausula_in (chave);

-- =============================================================================================
-- velda_fis: companies and accounting
-- =============================================================================================

-- Companies (plants) of the group, with their logo and inspection number (SIF).
CREATE TABLE velda_fis.empresa (
    codigo_empresa INTEGER PRIMARY KEY,
    razao_social TEXT NOT NULL,
    nome_fantasia TEXT,
    cnpj TEXT,
    cidade TEXT,
    uf TEXT,
    logotipo BLOB,
    sif INTEGER
);

-- Accounting inconsistencies found by the last online accounting run; the report lists them.
CREATE TABLE velda_fis.inconsistencia_contabilizacao (
    codigo_empresa INTEGER,
    data DATE,
    chave TEXT,
    especie TEXT,
    documento TEXT,
    descricao_erro TEXT
);

-- Inconsistencies waiting to be reported; grava_inconsistencia copies them into the table above
-- and zera_inconsistencia clears them.
CREATE TABLE velda_fis.inconsistencia_pendente (
    id_inconsistencia_pendente INTEGER PRIMARY KEY,
    codigo_empresa INTEGER,
    data DATE,
    chave TEXT,
    especie TEXT,
    documento TEXT,
    descricao_erro TEXT,
    usuario TEXT,
    data_criacao DATE
);

-- =============================================================================================
-- velda_mat: materials and stock movements
-- =============================================================================================

-- Movement types of the stock; codigo_especie is the kind written on each box record.
CREATE TABLE velda_mat.tipo_movimentacao (
    codigo_tipo_movimentacao INTEGER PRIMARY KEY,
    descricao TEXT,
    codigo_especie TEXT,
    entrada_saida TEXT,
    ativo INTEGER
);

-- Materials: a product's stock item, with its stock location and its box label layout.
CREATE TABLE velda_mat.material (
    codigo_material INTEGER PRIMARY KEY,
    descricao TEXT,
    unidade TEXT,
    codigo_almoxarifado INTEGER,
    id_layout_exp INTEGER,
    ativo INTEGER
);

-- =============================================================================================
-- velda_ven: products, sales and label layouts
-- =============================================================================================

-- Product lines; origem is the origin code that order items default to (P, E, M, I, T).
CREATE TABLE velda_ven.linha (
    codigo_linha INTEGER PRIMARY KEY,
    descricao TEXT,
    origem TEXT
);

-- Packaging (boxes); peso_embalagem is the box tare in kg.
CREATE TABLE velda_ven.embalagem (
    codigo_embalagem INTEGER PRIMARY KEY,
    descricao TEXT,
    peso_embalagem REAL,
    peso_embalagem_plastica REAL
);

-- Label layouts: a data query and either ZPL templates per resolution or records and fields.
CREATE TABLE velda_ven.layout_exp (
    id_layout_exp INTEGER PRIMARY KEY,
    descricao TEXT,
    prefixo TEXT,
    extensao TEXT,
    tipo TEXT,
    id_idioma INTEGER,
    sql TEXT,
    ativo INTEGER,
    novo_layout INTEGER,
    layout_etiqueta TEXT,
    layout_etiqueta_300dpi TEXT,
    layout_etiqueta_600dpi TEXT,
    data_utilizacao DATE
);

-- Records (lines) of a field-built label layout.
CREATE TABLE velda_ven.layout_exp_registro (
    id_layout_exp_registro INTEGER PRIMARY KEY,
    id_layout_exp INTEGER NOT NULL,
    ordem INTEGER,
    fixo INTEGER
);
CREATE INDEX velda_ven.ix_layout_exp_registro ON velda_ven.layout_exp_registro (id_layout_exp, ordem);

-- Fields of a record of a field-built label layout.
CREATE TABLE velda_ven.layout_exp_campo (
    id_layout_exp_campo INTEGER PRIMARY KEY,
    id_layout_exp_registro INTEGER NOT NULL,
    ordem INTEGER,
    tipo TEXT,
    formato TEXT,
    tamanho INTEGER,
    conteudo TEXT,
    nome TEXT,
    elimina_espaco_vazio INTEGER
);
CREATE INDEX velda_ven.ix_layout_exp_campo ON velda_ven.layout_exp_campo (id_layout_exp_registro, ordem);

-- Products. codigo_produto is the code printed on pre-labels; sequencial_produto is the key the
-- production tables use. Weights, tares and shelf life drive the box checks and the label.
CREATE TABLE velda_ven.produto (
    sequencial_produto INTEGER PRIMARY KEY,
    codigo_produto INTEGER NOT NULL,
    descricao TEXT,
    codigo_linha INTEGER,
    codigo_material INTEGER,
    id_grupo INTEGER,
    codigo_barras TEXT,
    codigo_embalagem INTEGER,
    quantidade_embalagem REAL,
    quantidade_pecas_embalagem REAL,
    especie_volume TEXT,
    peso_liquido REAL,
    peso_bruto REAL,
    tara_producao REAL,
    permite_peso_padrao INTEGER,
    tipo_peso_padrao TEXT,
    variacao_peso_padrao_minimo REAL,
    variacao_peso_padrao_maximo REAL,
    valida_producao_peso_padrao INTEGER,
    tipo_classificacao TEXT,
    utiliza_gancheira INTEGER,
    tara_gancheira REAL,
    tara_carretilha REAL,
    utiliza_embalagem_plastica INTEGER,
    peso_embalagem_plastica REAL,
    dias_validade INTEGER,
    calcula_validade_sobre TEXT,
    dias_congelamento INTEGER,
    imprime_validade INTEGER,
    exige_etiqueta_interna INTEGER,
    ativo INTEGER
);
CREATE UNIQUE INDEX velda_ven.ux_produto_codigo ON velda_ven.produto (codigo_produto);
-- The piece balance of an order item (Q_ValidarEtiqueta) walks the products of a group.
CREATE INDEX velda_ven.ix_produto_grupo ON velda_ven.produto (id_grupo);

-- Sales orders; the slaughter destination decides lots, sampling and piece control.
CREATE TABLE velda_ven.ordem_venda (
    id_ordem_venda INTEGER PRIMARY KEY,
    codigo_empresa INTEGER,
    codigo_cliente INTEGER,
    id_destino_abate INTEGER,
    data_emissao DATE,
    situacao TEXT
);

-- =============================================================================================
-- velda_pec: slaughter
-- =============================================================================================

-- Slaughter destinations (markets): piece control, separation lots, sampling, traceability model.
-- tempo_parada_lote is in days.
CREATE TABLE velda_pec.destino_abate (
    id_destino_abate INTEGER PRIMARY KEY,
    codigo_empresa INTEGER,
    sigla TEXT,
    descricao TEXT,
    mercado_interno INTEGER,
    tipo_destino TEXT,
    utiliza_controle_peca INTEGER,
    data_producao_data_abate INTEGER,
    exige_etiqueta_interna INTEGER,
    lote_abate_etiqueta INTEGER,
    modelo_rastreabilidade TEXT,
    utiliza_separacao_lote INTEGER,
    qtde_maxima_kg_lote REAL,
    formatacao_lote TEXT,
    tempo_parada_lote REAL,
    coleta_primeira_caixa_lote INTEGER,
    coleta_aleatoria_caixa_lote INTEGER,
    qtde_caixa_coleta_lote INTEGER,
    coleta_ultima_caixa_lote INTEGER,
    utiliza_coleta_lote INTEGER,
    controle_lote_por_op INTEGER,
    programado_op INTEGER
);

-- Slaughter parameters of a company.
CREATE TABLE velda_pec.parametros (
    codigo_empresa INTEGER PRIMARY KEY,
    habilitado_ue INTEGER,
    id_destino_abate_padrao INTEGER,
    tara_carcaca REAL
);

-- Cattle purchases; data_abate is the day they are slaughtered.
CREATE TABLE velda_pec.ordem_compra_gado (
    id_ordem_compra_gado INTEGER PRIMARY KEY,
    codigo_empresa INTEGER,
    codigo_fornecedor INTEGER,
    data_abate DATE,
    quantidade_animais INTEGER
);
CREATE INDEX velda_pec.ix_ordem_compra_gado_abate ON velda_pec.ordem_compra_gado (codigo_empresa, data_abate);

-- Slaughter lots of a cattle purchase.
CREATE TABLE velda_pec.lote_abate (
    id_lote_abate INTEGER PRIMARY KEY,
    id_ordem_compra_gado INTEGER,
    codigo_empresa INTEGER,
    numero_lote INTEGER,
    data_abate DATE
);
CREATE INDEX velda_pec.ix_lote_abate_ordem ON velda_pec.lote_abate (id_ordem_compra_gado);

-- Slaughter records, one per animal, with the classification result (EX, NR, ...).
CREATE TABLE velda_pec.registro_abate (
    id_registro_abate INTEGER PRIMARY KEY,
    id_lote_abate INTEGER,
    sequencia_abate INTEGER,
    resultado_classificacao TEXT,
    data_abate DATE
);
CREATE INDEX velda_pec.ix_registro_abate_lote ON velda_pec.registro_abate (id_lote_abate);

-- Carcass weighings of a slaughter lot, on a line, tied to the animal's slaughter record.
CREATE TABLE velda_pec.carcaca_pesagem (
    id_carcaca_pesagem INTEGER PRIMARY KEY,
    id_lote_abate INTEGER,
    id_registro_abate INTEGER,
    id_linha_producao INTEGER,
    sequencia INTEGER,
    banda INTEGER,
    peso REAL,
    quantidade INTEGER,
    data_pesagem DATE
);
CREATE INDEX velda_pec.ix_carcaca_pesagem_lote ON velda_pec.carcaca_pesagem (id_lote_abate);

-- Deboning weighings of a production order.
CREATE TABLE velda_pec.pesagem_desossa (
    id_pesagem_desossa INTEGER PRIMARY KEY,
    id_ordem_producao INTEGER,
    id_linha_producao INTEGER,
    sequencial_produto INTEGER,
    peso REAL,
    quantidade INTEGER,
    data_pesagem DATE
);
CREATE INDEX velda_pec.ix_pesagem_desossa_ordem ON velda_pec.pesagem_desossa (id_ordem_producao);

-- =============================================================================================
-- velda_pcp: production
-- =============================================================================================

-- Production lines: conveyor supplier and address, process type, factory code, error labels.
-- fornecedor_esteira_automat: 'Asuan', 'Aplipack', 'Torfresma', anything else = serial scale and reader.
CREATE TABLE velda_pcp.linha_producao (
    id_linha_producao INTEGER PRIMARY KEY,
    codigo_empresa INTEGER NOT NULL,
    descricao TEXT,
    ativa INTEGER,
    codigo_almoxarifado_producao INTEGER,
    utiliza_esteira_automatizada INTEGER,
    fornecedor_esteira_automat TEXT,
    host_automatizacao TEXT,
    port_automatizacao INTEGER,
    timeout_pesagem INTEGER,
    tipo_processo TEXT,
    codigo_fabrica TEXT,
    id_layout_pre_etq_produto INTEGER,
    id_layout_pre_etq_quantidade INTEGER,
    id_layout_pre_etq_erro INTEGER,
    imprime_etiqueta_erro INTEGER,
    desativar_controle_pc_produz INTEGER,
    permite_selecionar_op INTEGER,
    lote_abate_etiqueta_op_destino INTEGER,
    informar_qtde_pecas INTEGER,
    possui_etapas_producao INTEGER,
    localiza_op_said_prod_codbarra INTEGER,
    identifica_produto_produzir INTEGER,
    permite_alt_dt_impres_sd_prd INTEGER,
    id_layout_etq_entrada_desossa INTEGER
);
CREATE INDEX velda_pcp.ix_linha_producao_empresa ON velda_pcp.linha_producao (codigo_empresa);

-- Lines a database user may run.
CREATE TABLE velda_pcp.usuario_linha_producao (
    usuario TEXT NOT NULL,
    id_linha_producao INTEGER NOT NULL,
    PRIMARY KEY (usuario, id_linha_producao)
);
CREATE INDEX velda_pcp.ix_usuario_linha_linha ON velda_pcp.usuario_linha_producao (id_linha_producao);

-- Production parameters of a company: movement types, start of the production day ('HH24:MI'),
-- trolley and hanger tares, the default production order and whether orders must be started.
CREATE TABLE velda_pcp.parametros (
    codigo_empresa INTEGER PRIMARY KEY,
    producao INTEGER,
    reprocessamento INTEGER,
    reclassificacao INTEGER,
    miudos INTEGER,
    desossa INTEGER,
    tipo_mov_industrializado INTEGER,
    hora_inicio_dia TEXT,
    atualiza_tara_embalagem INTEGER,
    informar_layout_reprocesso INTEGER,
    impressao_automatica_producao INTEGER,
    impressao_automatica_miudos INTEGER,
    impressao_automatica_tendal INTEGER,
    sql_carne_com_osso TEXT,
    utiliza_estocagem_producao INTEGER,
    utiliza_estocagem_miudos INTEGER,
    tara_carretilha REAL,
    tara_gancheira REAL,
    desmontar_pallet_ler_etq_exp INTEGER,
    imprime_lote_abate_testeira INTEGER,
    utiliza_controle_paradas INTEGER,
    id_motivo_estorno INTEGER,
    id_tabela_pcp INTEGER,
    utiliza_controle_producao INTEGER
);

-- Box number pattern of a company and whether the line's factory code follows the number.
CREATE TABLE velda_pcp.parametro_numero_etiqueta (
    codigo_empresa INTEGER PRIMARY KEY,
    formato_numero_caixa TEXT,
    formato_numero_pallet TEXT,
    imprime_empresa INTEGER
);

-- Production processes (steps) of the plant.
CREATE TABLE velda_pcp.processo (
    id_processo INTEGER PRIMARY KEY,
    codigo_empresa INTEGER,
    descricao TEXT,
    ativo INTEGER
);

-- Processes of a line, in order; pesagem_entrada / pesagem_saida: 'A' automatic, 'M' manual.
CREATE TABLE velda_pcp.linha_producao_processo (
    id_linha_producao_processo INTEGER PRIMARY KEY,
    id_linha_producao INTEGER NOT NULL,
    id_processo INTEGER NOT NULL,
    sequencia INTEGER,
    pesagem_entrada TEXT,
    pesagem_saida TEXT,
    agrupar INTEGER,
    imprimir_etiqueta INTEGER,
    codigo_almoxarifado INTEGER
);
CREATE INDEX velda_pcp.ix_linha_processo_linha ON velda_pcp.linha_producao_processo (id_linha_producao, sequencia);

-- Scale models and how they send their weight.
CREATE TABLE velda_pcp.balanca (
    id_balanca INTEGER PRIMARY KEY,
    nome_modelo_balanca TEXT,
    rotina TEXT,
    forma_envio_peso INTEGER,
    posicao_inicio_seq_pesagem INTEGER,
    tamanho_seq_pesagem INTEGER
);

-- Work station header per station name and company: default scale settings, barcode readers,
-- pH meter, carcass classification device, printer ports and the PLC tags of the line.
CREATE TABLE velda_pcp.parametro_balanca (
    id_parametro_balanca INTEGER PRIMARY KEY,
    codigo_empresa INTEGER NOT NULL,
    estacao TEXT NOT NULL,
    balanca TEXT,
    armazena_buffer INTEGER,
    porta TEXT,
    bits_segundos INTEGER,
    bits_dados INTEGER,
    bits_parada REAL,
    paridade TEXT,
    controle_fluxo TEXT,
    sleep INTEGER,
    caracter_estab TEXT,
    caracter_zerada TEXT,
    casas_decimais_arredonda_peso INTEGER,
    mascara_string_peso TEXT,
    inicio_string INTEGER,
    fim_string INTEGER,
    intervalo_peso INTEGER,
    numero_decimais INTEGER,
    posicoes_estab INTEGER,
    posicoes_peso INTEGER,
    quantidade_verificacao_peso INTEGER,
    tamanho_string INTEGER,
    utiliza_estabilizacao_balanca INTEGER,
    utiliza_estabilizacao_balancao INTEGER,
    variacao_verificacao_peso REAL,
    porta_leitor TEXT,
    tipo_leitor TEXT,
    string_inicio_leitor TEXT,
    string_fim_leitor TEXT,
    bits_segundos_leitor INTEGER,
    bits_dados_leitor INTEGER,
    bits_parada_leitor REAL,
    paridade_leitor TEXT,
    controle_fluxo_leitor TEXT,
    enviar_feedback_leitor_serial INTEGER,
    ativa_leitor_2 INTEGER,
    porta_leitor_2 TEXT,
    tipo_leitor_2 TEXT,
    string_inicio_leitor_2 TEXT,
    string_fim_leitor_2 TEXT,
    bits_segundos_leitor_2 INTEGER,
    bits_dados_leitor_2 INTEGER,
    bits_parada_leitor_2 REAL,
    paridade_leitor_2 TEXT,
    controle_fluxo_leitor_2 TEXT,
    tamanho_string_leitor_2 INTEGER,
    env_feedback_leitor_serial_2 INTEGER,
    utiliza_leitor_ph INTEGER,
    porta_leitor_ph TEXT,
    tipo_leitor_ph TEXT,
    bits_segundos_leitor_ph INTEGER,
    bits_dados_leitor_ph INTEGER,
    bits_parada_leitor_ph REAL,
    paridade_leitor_ph TEXT,
    controle_fluxo_leitor_ph TEXT,
    string_inicio_leitor_ph TEXT,
    string_fim_leitor_ph TEXT,
    tamanho_string_leitor_ph INTEGER,
    tamanho_medicao_ph INTEGER,
    posicao_inicio_medicao_ph INTEGER,
    numero_decimais_medicao_ph INTEGER,
    usa_spool_impressao_etiqueta INTEGER,
    terminal_sem_porta_serial INTEGER,
    utiliza_rfid INTEGER,
    equip_clas_utiliza INTEGER,
    equip_clas_confirmacao_auto INTEGER,
    equip_clas_carc_ini_str TEXT,
    equip_clas_carc_fim_str TEXT,
    equip_clas_porta TEXT,
    equip_clas_bits_segundos INTEGER,
    equip_clas_bits_dados INTEGER,
    equip_clas_bits_parada REAL,
    equip_clas_paridade TEXT,
    equip_clas_controle_fluxo TEXT,
    equip_clas_inicio_toucinho INTEGER,
    equip_clas_tamanho_toucinho INTEGER,
    equip_clas_inicio_lombo INTEGER,
    equip_clas_tamanho_lombo INTEGER,
    equip_clas_inicio_pcm INTEGER,
    equip_clas_tamanho_pcm INTEGER,
    trocar_prod_balanca_zerada INTEGER,
    porta_impressora_1 TEXT,
    porta_impressora_2 TEXT,
    resolucao_impressora_zebra INTEGER,
    terminal_dif INTEGER,
    plc_comunicacao INTEGER,
    plc_tag_server TEXT,
    plc_tag_identificador TEXT,
    plc_tag_read_item1 TEXT,
    plc_tag_write_item1 TEXT
);
CREATE INDEX velda_pcp.ix_parametro_balanca_estacao ON velda_pcp.parametro_balanca (estacao, codigo_empresa);

-- Scales of a work station; a null setting falls back to the station header. padrao = 1 marks
-- the default scale, comunicacao 'S' serial or 'I' network (ip, ip_porta).
CREATE TABLE velda_pcp.parametro_balanca_item (
    id_parametro_balanca_item INTEGER PRIMARY KEY,
    id_parametro_balanca INTEGER NOT NULL,
    id_balanca INTEGER,
    descricao_balanca TEXT,
    padrao INTEGER,
    comunicacao TEXT,
    ip TEXT,
    ip_porta INTEGER,
    detectar_porta_serial INTEGER,
    comando_leitura_balanca INTEGER,
    protocolo_captura_peso INTEGER,
    tamanho_buffer INTEGER,
    forma_envio_peso INTEGER,
    posicao_inicio_seq_pesagem INTEGER,
    tamanho_seq_pesagem INTEGER,
    armazena_buffer INTEGER,
    porta TEXT,
    bits_segundos INTEGER,
    bits_dados INTEGER,
    bits_parada REAL,
    paridade TEXT,
    controle_fluxo TEXT,
    sleep INTEGER,
    caracter_estab TEXT,
    caracter_zerada TEXT,
    casas_decimais_arredonda_peso INTEGER,
    mascara_string_peso TEXT,
    inicio_string INTEGER,
    fim_string INTEGER,
    intervalo_peso INTEGER,
    numero_decimais INTEGER,
    posicoes_estab INTEGER,
    posicoes_peso INTEGER,
    quantidade_verificacao_peso INTEGER,
    tamanho_string INTEGER,
    utiliza_estabilizacao_balanca INTEGER,
    variacao_verificacao_peso REAL
);
CREATE INDEX velda_pcp.ix_parametro_balanca_item_pai ON velda_pcp.parametro_balanca_item (id_parametro_balanca);

-- Lot parameters of order items (lot number and how it is made).
CREATE TABLE velda_pcp.parametro_lote (
    id_parametro_lote INTEGER PRIMARY KEY,
    codigo_empresa INTEGER,
    descricao TEXT,
    numero_lote TEXT,
    operacao_lote TEXT
);

-- Production orders (OP). situacao 'A' open; without data_programacao an order runs on any day.
CREATE TABLE velda_pcp.tabela_pcp (
    id_tabela_pcp INTEGER PRIMARY KEY,
    codigo_empresa INTEGER,
    id_linha_producao INTEGER,
    descricao TEXT,
    situacao TEXT,
    data_programacao DATE,
    prioridade INTEGER,
    operacao TEXT,
    operacao_lote TEXT,
    id_ordem_venda INTEGER,
    id_familia INTEGER,
    data_criacao DATE,
    usuario_criacao TEXT
);
CREATE INDEX velda_pcp.ix_tabela_pcp_linha ON velda_pcp.tabela_pcp (id_linha_producao, situacao);
CREATE INDEX velda_pcp.ix_tabela_pcp_programacao ON velda_pcp.tabela_pcp (data_programacao);

-- Items of a production order: one product each, with its limits, dates, tares and layouts.
-- tipo_unidade_medida: 'U' quantity in boxes, 'P' quantity in kg.
CREATE TABLE velda_pcp.item_tabela_pcp (
    id_item_tabela_pcp INTEGER PRIMARY KEY,
    id_tabela_pcp INTEGER NOT NULL,
    sequencial_produto INTEGER NOT NULL,
    situacao TEXT,
    prioridade_producao INTEGER,
    origem TEXT,
    id_processo INTEGER,
    id_ordem_venda INTEGER,
    quantidade_produzir REAL,
    percentual_tolerancia REAL,
    quantidade_produzida REAL,
    tipo_unidade_medida TEXT,
    qtd_minima_pecas INTEGER,
    qtd_maxima_pecas INTEGER,
    limite_minimo_peso REAL,
    limite_maximo_peso REAL,
    percentual_variacao_embalagem REAL,
    tara_ordem_producao REAL,
    tara_embalagem REAL,
    dias_validade INTEGER,
    dias_congelamento INTEGER,
    imprime_validade INTEGER,
    data_producao DATE,
    data_etiqueta DATE,
    data_abate DATE,
    sexo TEXT,
    id_parametro_lote INTEGER,
    id_idioma INTEGER,
    id_layout_exp INTEGER,
    id_layout_exp_reprocesso INTEGER,
    imprime_etiqueta_pallet INTEGER,
    id_layout_etiqueta_pallet INTEGER,
    quantidade_produzida_pallet REAL,
    unidade_produzida_pallet TEXT,
    enderecar_automaticamente INTEGER,
    id_endereco_almoxarifado INTEGER,
    pallet_distinto INTEGER,
    fator_rastreabilidade_desossa REAL
);
CREATE INDEX velda_pcp.ix_item_tabela_pcp_tabela ON velda_pcp.item_tabela_pcp (id_tabela_pcp, sequencial_produto);
CREATE INDEX velda_pcp.ix_item_tabela_pcp_produto ON velda_pcp.item_tabela_pcp (sequencial_produto);

-- Time history of an order: when it was started, closed and finished ('S' running, 'A' paused).
CREATE TABLE velda_pcp.historico_horas_tabela_pcp (
    id_historico_horas_tabela_pcp INTEGER PRIMARY KEY,
    id_tabela_pcp INTEGER NOT NULL,
    situacao TEXT,
    data_inicio DATE,
    usuario_inicio TEXT,
    data_fechamento DATE,
    usuario_fechamento TEXT,
    data_encerramento DATE,
    usuario_encerramento TEXT
);
CREATE INDEX velda_pcp.ix_historico_horas_tabela ON velda_pcp.historico_horas_tabela_pcp (id_tabela_pcp);

-- Work shifts of a company ('HH24:MI' times; a shift may cross midnight).
CREATE TABLE velda_pcp.turno (
    id_turno INTEGER PRIMARY KEY,
    codigo_empresa INTEGER,
    descricao TEXT,
    hora_inicio TEXT,
    hora_fim TEXT,
    ativo INTEGER
);

-- Shifts an order is planned for; an order without rows here runs in any shift.
CREATE TABLE velda_pcp.tabela_pcp_turno (
    id_tabela_pcp INTEGER NOT NULL,
    id_turno INTEGER NOT NULL,
    PRIMARY KEY (id_tabela_pcp, id_turno)
);

-- Deboning production orders that feed a production order (traceability of pieces).
CREATE TABLE velda_pcp.ordem_producao (
    id_ordem_producao INTEGER PRIMARY KEY,
    id_tabela_pcp INTEGER,
    id_linha_producao INTEGER,
    codigo_empresa INTEGER,
    data_producao DATE,
    situacao TEXT
);
CREATE INDEX velda_pcp.ix_ordem_producao_tabela ON velda_pcp.ordem_producao (id_tabela_pcp);

-- Raw materials (products) of a product group.
CREATE TABLE velda_pcp.grupo_materia_prima (
    id_grupo_materia_prima INTEGER PRIMARY KEY,
    id_grupo INTEGER NOT NULL,
    sequencial_produto INTEGER NOT NULL
);
CREATE INDEX velda_pcp.ix_grupo_materia_prima ON velda_pcp.grupo_materia_prima (id_grupo);

-- Composition of products for the piece balance: a row keyed by product lists a group whose
-- products count for it (id_grupo_composicao); a row keyed by group lists a product
-- (sequencial_produto_composicao) that counts for the products of that group.
CREATE TABLE velda_pcp.familia_composicao_produto (
    id_familia_composicao_produto INTEGER PRIMARY KEY,
    sequencial_produto INTEGER,
    id_grupo_composicao INTEGER,
    id_grupo INTEGER,
    sequencial_produto_composicao INTEGER
);
CREATE INDEX velda_pcp.ix_familia_comp_produto ON velda_pcp.familia_composicao_produto (sequencial_produto);
CREATE INDEX velda_pcp.ix_familia_comp_grupo ON velda_pcp.familia_composicao_produto (id_grupo);

-- Separation lots: consecutive boxes of one product and production day ('A' open, 'F' closed).
CREATE TABLE velda_pcp.lote_separacao (
    id_lote_separacao INTEGER PRIMARY KEY,
    codigo_empresa INTEGER,
    data_lote DATE,
    sequencial_produto INTEGER,
    sequencia_lote INTEGER,
    peso_limite_lote REAL,
    peso_produzido REAL,
    total_amostras INTEGER,
    situacao TEXT
);
CREATE INDEX velda_pcp.ix_lote_separacao_dia ON velda_pcp.lote_separacao (data_lote, sequencial_produto);

-- Pre-labels printed on boxes before they reach the station (id_pre_etiqueta is the 10-digit
-- serial, id_alfa the alphanumeric code some conveyors read). The separation step fills in the
-- box's weight, lot, label sequence and sampling.
CREATE TABLE velda_pcp.pre_etiqueta (
    id_pre_etiqueta INTEGER PRIMARY KEY,
    id_alfa TEXT,
    codigo_empresa INTEGER,
    id_linha_producao INTEGER,
    sequencial_produto INTEGER,
    id_tabela_pcp INTEGER,
    id_item_tabela_pcp INTEGER,
    peso_liquido REAL,
    tara REAL,
    pecas INTEGER,
    id_lote_separacao INTEGER,
    sequencia_etiqueta INTEGER,
    amostra TEXT,
    amostra_automatica INTEGER,
    data_coleta_amostra DATE,
    user_separacao_amostra TEXT,
    data_separacao_amostra DATE,
    ultima_etiqueta_lote INTEGER,
    data_criacao DATE,
    usuario_criacao TEXT
);
CREATE INDEX velda_pcp.ix_pre_etiqueta_alfa ON velda_pcp.pre_etiqueta (id_alfa);
CREATE INDEX velda_pcp.ix_pre_etiqueta_lote ON velda_pcp.pre_etiqueta (id_lote_separacao);
CREATE INDEX velda_pcp.ix_pre_etiqueta_produto ON velda_pcp.pre_etiqueta (sequencial_produto, data_criacao);
-- An order's pre-labels of a day, for its separation lots.
CREATE INDEX velda_pcp.ix_pre_etiqueta_ordem ON velda_pcp.pre_etiqueta (id_tabela_pcp, data_criacao);

-- Box records: one row per accepted box, with its number, weights, tares, dates and order.
CREATE TABLE velda_pcp.lote_entrada (
    id_lote_entrada INTEGER PRIMARY KEY,
    numero_caixa TEXT,
    data_producao DATE,
    sequencial_produto INTEGER,
    peso REAL,
    tipo_movimento INTEGER,
    especie_movimento TEXT,
    data_validade DATE,
    quantidade INTEGER,
    tipo_embalagem TEXT,
    tara_total REAL,
    estorno INTEGER,
    segunda_via INTEGER,
    reprocessamento INTEGER,
    reimpressao INTEGER,
    producao INTEGER,
    liberado INTEGER,
    codigo_almoxarifado INTEGER,
    tara_embalagem REAL,
    tara_caixa REAL,
    data_etiqueta DATE,
    usuario_criacao TEXT,
    id_idioma INTEGER,
    data_impressa DATE,
    sexo TEXT,
    origem TEXT,
    nome_terminal TEXT,
    id_tabela_pcp INTEGER,
    id_item_tabela_pcp INTEGER,
    id_parametro_lote INTEGER,
    id_linha_producao INTEGER,
    codigo_sif INTEGER,
    utiliza_processo_producao INTEGER,
    peso_recipiente REAL,
    qtde_vara INTEGER,
    tara_total_vara REAL,
    id_ordem_venda INTEGER,
    data_abate DATE,
    peso_padrao_real REAL,
    id_processo INTEGER
);
-- Each item's produced quantity is kept beside, in velda_pcp.item_tabela_pcp_produzido
-- (produced_totals.sql).
CREATE INDEX velda_pcp.ix_lote_entrada_tabela ON velda_pcp.lote_entrada (id_tabela_pcp, sequencial_produto);
CREATE INDEX velda_pcp.ix_lote_entrada_numero ON velda_pcp.lote_entrada (numero_caixa);

-- Station log: one row per reading handled (accepted or rejected) and per start-up failure.
-- Rows written by the station carry origem_automatica 1 through the default.
CREATE TABLE velda_pcp.producao_automatica (
    id_producao_automatica INTEGER PRIMARY KEY,
    id_pre_etiqueta INTEGER,
    id_lote_entrada INTEGER,
    id_linha_producao INTEGER,
    id_tabela_pcp INTEGER,
    data_producao DATE,
    string_plc TEXT,
    mensagem_erro TEXT,
    data_criacao DATE,
    usuario_criacao TEXT,
    origem_automatica INTEGER DEFAULT 1
);
CREATE INDEX velda_pcp.ix_producao_aut_pre_etiqueta ON velda_pcp.producao_automatica (id_pre_etiqueta);
CREATE INDEX velda_pcp.ix_producao_aut_linha_data ON velda_pcp.producao_automatica (id_linha_producao, data_criacao);
CREATE INDEX velda_pcp.ix_producao_aut_data ON velda_pcp.producao_automatica (data_criacao);

-- Sequences of the station.
CREATE SEQUENCE velda_pcp.sq_producao_automatica START WITH 1;
CREATE SEQUENCE velda_pcp.sq_lote_entrada START WITH 1;
CREATE SEQUENCE velda_pcp.sq_numero_caixa START WITH 1;
CREATE SEQUENCE velda_pcp.sq_lote_separacao START WITH 1;
