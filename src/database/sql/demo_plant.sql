-- Demo plant: one company, one work station, one line of each conveyor kind, open production
-- orders, pre-labels ready to be read and a few records of the day, so the station can be tried
-- right after `station db init --demo`.
--
-- Runs after host_schema.sql, through the session (Oracle dialect), on a fresh database.
-- Parameters: :estacao  the work station name (GetStationName of this machine)
--             :usuario  the database user the host logs in as
--             :impressora  the label printer's port (a file)
--             :porta_balanca, :porta_leitor  the scale's and the reader's port (paths)
-- Dates are always relative to sysdate, so the demo works on whatever day it is loaded.
-- The readings each line accepts are listed at the end of this file.

-- ---------------------------------------------------------------------------------------------
-- Company 1, permitted to the session, with its slaughter parameters.
-- ---------------------------------------------------------------------------------------------
INSERT INTO velda_fis.empresa (codigo_empresa, razao_social, nome_fantasia, cnpj, cidade, uf, logotipo, sif) VALUES (1, 'Frigorífico Demonstração Ltda', 'Frigorífico Demo', '00.000.000/0001-91', 'Campo Grande', 'MS', NULL, 1234);
INSERT INTO velda.empresas_permitidas (codigo_empresa) VALUES (1);
INSERT INTO velda_pec.parametros (codigo_empresa, habilitado_ue, id_destino_abate_padrao, tara_carcaca) VALUES (1, 1, 1, 0);

-- ---------------------------------------------------------------------------------------------
-- Stock movement types; production boxes enter as type 11 (species PRD).
-- ---------------------------------------------------------------------------------------------
INSERT INTO velda_mat.tipo_movimentacao (codigo_tipo_movimentacao, descricao, codigo_especie, entrada_saida, ativo) VALUES (11, 'Entrada de produção', 'PRD', 'E', 1);
INSERT INTO velda_mat.tipo_movimentacao (codigo_tipo_movimentacao, descricao, codigo_especie, entrada_saida, ativo) VALUES (12, 'Entrada de reprocesso', 'RPR', 'E', 1);
INSERT INTO velda_mat.tipo_movimentacao (codigo_tipo_movimentacao, descricao, codigo_especie, entrada_saida, ativo) VALUES (13, 'Reclassificação de produto', 'RCL', 'E', 1);
INSERT INTO velda_mat.tipo_movimentacao (codigo_tipo_movimentacao, descricao, codigo_especie, entrada_saida, ativo) VALUES (14, 'Entrada de miúdos', 'MIU', 'E', 1);
INSERT INTO velda_mat.tipo_movimentacao (codigo_tipo_movimentacao, descricao, codigo_especie, entrada_saida, ativo) VALUES (15, 'Entrada de desossa', 'DES', 'E', 1);
INSERT INTO velda_mat.tipo_movimentacao (codigo_tipo_movimentacao, descricao, codigo_especie, entrada_saida, ativo) VALUES (16, 'Entrada de industrializados', 'IND', 'E', 1);

-- ---------------------------------------------------------------------------------------------
-- Plant parameters. The production day starts at 00:00 (so it is always today), production
-- orders need not be started, and order 1001 is the plant's default order (Torfresma line).
-- Box numbers: six digits from the sequence followed by the line's factory code.
-- ---------------------------------------------------------------------------------------------
INSERT INTO velda_pcp.parametros (codigo_empresa, producao, reprocessamento, reclassificacao, miudos, desossa, tipo_mov_industrializado, hora_inicio_dia, atualiza_tara_embalagem, informar_layout_reprocesso, impressao_automatica_producao, impressao_automatica_miudos, impressao_automatica_tendal, sql_carne_com_osso, utiliza_estocagem_producao, utiliza_estocagem_miudos, tara_carretilha, tara_gancheira, desmontar_pallet_ler_etq_exp, imprime_lote_abate_testeira, utiliza_controle_paradas, id_motivo_estorno, id_tabela_pcp, utiliza_controle_producao) VALUES (1, 11, 12, 13, 14, 15, 16, '00:00', 0, 0, 1, 1, 1, NULL, 0, 0, 0, 0, 0, 0, 0, NULL, 1001, 0);
INSERT INTO velda_pcp.parametro_numero_etiqueta (codigo_empresa, formato_numero_caixa, formato_numero_pallet, imprime_empresa) VALUES (1, '000000', '00000000', 1);

-- ---------------------------------------------------------------------------------------------
-- Label layouts (ZPL templates, 203 dpi). Layout 1 is the box label of every product; layout 2
-- is the error label of the lines (its data is the station's own production record).
-- ---------------------------------------------------------------------------------------------
INSERT INTO velda_ven.layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, sql, ativo, novo_layout, layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi, data_utilizacao) VALUES (1, 'Etiqueta de caixa - produção automática', 'etiqueta_', 'zpl', 'Z', 1, 'SELECT :NUMERO_CAIXA NUMERO_CAIXA, pr.codigo_produto CODIGO_PRODUTO, pr.descricao DESCRICAO, e.razao_social RAZAO_SOCIAL, e.sif SIF, to_char(:PESO_LIQUIDO, ''FM99990D000'') PESO_LIQUIDO, to_char(:PESO_LIQUIDO + :TARA_CAIXA + :TARA_EMBALAGEM, ''FM99990D000'') PESO_BRUTO, to_char(:TARA_CAIXA + :TARA_EMBALAGEM, ''FM99990D000'') TARA, to_char(:DATA_PRODUCAO, ''DD/MM/YYYY'') DATA_PRODUCAO, to_char(:DATA_VALIDADE, ''DD/MM/YYYY'') DATA_VALIDADE FROM velda_ven.produto pr, velda_fis.empresa e WHERE pr.sequencial_produto = :SEQUENCIAL_PRODUTO AND e.codigo_empresa = :CODIGO_EMPRESA', 1, 1, '^XA^CI28^PW812^LL609^FO30,25^A0N,32,32^FD<<RAZAO_SOCIAL>>^FS^FO30,65^A0N,24,24^FDSIF <<SIF>>^FS^FO30,110^A0N,44,44^FD<<DESCRICAO>>^FS^FO30,170^A0N,28,28^FDProduto: <<CODIGO_PRODUTO>>^FS^FO30,210^A0N,28,28^FDProdução: <<DATA_PRODUCAO>>   Validade: <<DATA_VALIDADE>>^FS^FO30,255^A0N,40,40^FDPeso líquido: <<PESO_LIQUIDO>> kg^FS^FO30,305^A0N,26,26^FDPeso bruto: <<PESO_BRUTO>> kg   Tara: <<TARA>> kg^FS^FO30,360^BY3^BCN,120,Y,N,N^FD<<NUMERO_CAIXA>>^FS^XZ', NULL, NULL, NULL);
INSERT INTO velda_ven.layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, sql, ativo, novo_layout, layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi, data_utilizacao) VALUES (2, 'Etiqueta de erro - produção automática', 'erro_', 'zpl', 'Z', 1, 'SELECT pa.id_producao_automatica REGISTRO, substr(pa.mensagem_erro, 1, 10) CODIGO_ERRO, substr(pa.mensagem_erro, 13, 70) DESCRICAO_ERRO, to_char(pa.data_criacao, ''DD/MM/YYYY HH24:MI:SS'') DATA_HORA, nvl(lp.descricao, ''-'') LINHA, nvl(lpad(pa.id_pre_etiqueta, 10, ''0''), ''-'') PRE_ETIQUETA FROM velda_pcp.producao_automatica pa LEFT JOIN velda_pcp.linha_producao lp ON lp.id_linha_producao = pa.id_linha_producao WHERE pa.id_producao_automatica = to_number(:NUMERO_CAIXA)', 1, 1, '^XA^CI28^PW812^LL609^FO30,25^A0N,60,60^FDCAIXA REJEITADA^FS^FO30,110^A0N,48,48^FD<<CODIGO_ERRO>>^FS^FO30,170^FB750,3,0,L^A0N,30,30^FD<<DESCRICAO_ERRO>>^FS^FO30,290^A0N,26,26^FDLinha: <<LINHA>>^FS^FO30,330^A0N,26,26^FDPré-etiqueta: <<PRE_ETIQUETA>>^FS^FO30,370^A0N,26,26^FD<<DATA_HORA>>   Registro <<REGISTRO>>^FS^XZ', NULL, NULL, NULL);

-- ---------------------------------------------------------------------------------------------
-- Product catalogue: one product line (origin P, deboning), one box of 0.800 kg, materials
-- in stock location 10 with the box label layout.
-- ---------------------------------------------------------------------------------------------
INSERT INTO velda_ven.linha (codigo_linha, descricao, origem) VALUES (1, 'Cortes bovinos - desossa', 'P');
INSERT INTO velda_ven.embalagem (codigo_embalagem, descricao, peso_embalagem, peso_embalagem_plastica) VALUES (1, 'Caixa de papelão 20 kg', 0.8, 0);
INSERT INTO velda_mat.material (codigo_material, descricao, unidade, codigo_almoxarifado, id_layout_exp, ativo) VALUES (1001, 'Contrafilé bovino resfriado', 'KG', 10, 1, 1);
INSERT INTO velda_mat.material (codigo_material, descricao, unidade, codigo_almoxarifado, id_layout_exp, ativo) VALUES (1002, 'Picanha bovina resfriada - exportação', 'KG', 10, 1, 1);
INSERT INTO velda_mat.material (codigo_material, descricao, unidade, codigo_almoxarifado, id_layout_exp, ativo) VALUES (2001, 'Acém bovino resfriado', 'KG', 10, 1, 1);
INSERT INTO velda_mat.material (codigo_material, descricao, unidade, codigo_almoxarifado, id_layout_exp, ativo) VALUES (3001, 'Fraldinha bovina congelada', 'KG', 10, 1, 1);
INSERT INTO velda_mat.material (codigo_material, descricao, unidade, codigo_almoxarifado, id_layout_exp, ativo) VALUES (4001, 'Costela bovina congelada', 'KG', 10, 1, 1);

-- Products: nominal net weight, gross weight (net + box), shelf life. No standard weight, no
-- plastic bag, no trolley or hanger, so the tare of a box is the weight of its box.
INSERT INTO velda_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_linha, codigo_material, id_grupo, codigo_barras, codigo_embalagem, quantidade_embalagem, quantidade_pecas_embalagem, especie_volume, peso_liquido, peso_bruto, tara_producao, permite_peso_padrao, tipo_peso_padrao, variacao_peso_padrao_minimo, variacao_peso_padrao_maximo, valida_producao_peso_padrao, tipo_classificacao, utiliza_gancheira, tara_gancheira, tara_carretilha, utiliza_embalagem_plastica, peso_embalagem_plastica, dias_validade, calcula_validade_sobre, dias_congelamento, imprime_validade, exige_etiqueta_interna, ativo) VALUES (101, 1001, 'Contrafilé bovino resfriado', 1, 1001, 1, '17890000010019', 1, 1, 4, 'CX', 20, 20.8, 0, 0, NULL, 0, 0, 0, NULL, 0, 0, 0, 0, 0, 90, 'E', 0, 1, 0, 1);
INSERT INTO velda_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_linha, codigo_material, id_grupo, codigo_barras, codigo_embalagem, quantidade_embalagem, quantidade_pecas_embalagem, especie_volume, peso_liquido, peso_bruto, tara_producao, permite_peso_padrao, tipo_peso_padrao, variacao_peso_padrao_minimo, variacao_peso_padrao_maximo, valida_producao_peso_padrao, tipo_classificacao, utiliza_gancheira, tara_gancheira, tara_carretilha, utiliza_embalagem_plastica, peso_embalagem_plastica, dias_validade, calcula_validade_sobre, dias_congelamento, imprime_validade, exige_etiqueta_interna, ativo) VALUES (102, 1002, 'Picanha bovina resfriada - exportação', 1, 1002, 1, '17890000010026', 1, 1, 4, 'CX', 15, 15.8, 0, 0, NULL, 0, 0, 0, NULL, 0, 0, 0, 0, 0, 60, 'E', 0, 1, 0, 1);
INSERT INTO velda_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_linha, codigo_material, id_grupo, codigo_barras, codigo_embalagem, quantidade_embalagem, quantidade_pecas_embalagem, especie_volume, peso_liquido, peso_bruto, tara_producao, permite_peso_padrao, tipo_peso_padrao, variacao_peso_padrao_minimo, variacao_peso_padrao_maximo, valida_producao_peso_padrao, tipo_classificacao, utiliza_gancheira, tara_gancheira, tara_carretilha, utiliza_embalagem_plastica, peso_embalagem_plastica, dias_validade, calcula_validade_sobre, dias_congelamento, imprime_validade, exige_etiqueta_interna, ativo) VALUES (201, 2001, 'Acém bovino resfriado', 1, 2001, 1, '17890000020018', 1, 1, 4, 'CX', 18, 18.8, 0, 0, NULL, 0, 0, 0, NULL, 0, 0, 0, 0, 0, 90, 'E', 0, 1, 0, 1);
INSERT INTO velda_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_linha, codigo_material, id_grupo, codigo_barras, codigo_embalagem, quantidade_embalagem, quantidade_pecas_embalagem, especie_volume, peso_liquido, peso_bruto, tara_producao, permite_peso_padrao, tipo_peso_padrao, variacao_peso_padrao_minimo, variacao_peso_padrao_maximo, valida_producao_peso_padrao, tipo_classificacao, utiliza_gancheira, tara_gancheira, tara_carretilha, utiliza_embalagem_plastica, peso_embalagem_plastica, dias_validade, calcula_validade_sobre, dias_congelamento, imprime_validade, exige_etiqueta_interna, ativo) VALUES (301, 3001, 'Fraldinha bovina congelada', 1, 3001, 1, '17890000030017', 1, 1, 4, 'CX', 15, 15.8, 0, 0, NULL, 0, 0, 0, NULL, 0, 0, 0, 0, 0, 365, 'E', 2, 1, 0, 1);
INSERT INTO velda_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_linha, codigo_material, id_grupo, codigo_barras, codigo_embalagem, quantidade_embalagem, quantidade_pecas_embalagem, especie_volume, peso_liquido, peso_bruto, tara_producao, permite_peso_padrao, tipo_peso_padrao, variacao_peso_padrao_minimo, variacao_peso_padrao_maximo, valida_producao_peso_padrao, tipo_classificacao, utiliza_gancheira, tara_gancheira, tara_carretilha, utiliza_embalagem_plastica, peso_embalagem_plastica, dias_validade, calcula_validade_sobre, dias_congelamento, imprime_validade, exige_etiqueta_interna, ativo) VALUES (401, 4001, 'Costela bovina congelada', 1, 4001, 1, '17890000040016', 1, 1, 4, 'CX', 20, 20.8, 0, 0, NULL, 0, 0, 0, NULL, 0, 0, 0, 0, 0, 365, 'E', 2, 1, 0, 1);

-- ---------------------------------------------------------------------------------------------
-- Slaughter destinations. Destination 1 (domestic market) is the one read for orders without a
-- sales order: piece control off. Destination 2 (export) groups boxes in separation lots of
-- 300 kg and picks samples: the first and the last box of a lot and one box in between.
-- A pause of up to 12 hours keeps the lot open, which suits a demo tried over a day.
-- ---------------------------------------------------------------------------------------------
INSERT INTO velda_pec.destino_abate (id_destino_abate, codigo_empresa, sigla, descricao, mercado_interno, tipo_destino, utiliza_controle_peca, data_producao_data_abate, exige_etiqueta_interna, lote_abate_etiqueta, modelo_rastreabilidade, utiliza_separacao_lote, qtde_maxima_kg_lote, formatacao_lote, tempo_parada_lote, coleta_primeira_caixa_lote, coleta_aleatoria_caixa_lote, qtde_caixa_coleta_lote, coleta_ultima_caixa_lote, utiliza_coleta_lote, controle_lote_por_op, programado_op) VALUES (1, 1, 'MI', 'Mercado interno', 1, 'D', 0, 0, 0, 0, 'N', 0, NULL, NULL, NULL, 0, 0, 0, 0, 0, 0, 0);
INSERT INTO velda_pec.destino_abate (id_destino_abate, codigo_empresa, sigla, descricao, mercado_interno, tipo_destino, utiliza_controle_peca, data_producao_data_abate, exige_etiqueta_interna, lote_abate_etiqueta, modelo_rastreabilidade, utiliza_separacao_lote, qtde_maxima_kg_lote, formatacao_lote, tempo_parada_lote, coleta_primeira_caixa_lote, coleta_aleatoria_caixa_lote, qtde_caixa_coleta_lote, coleta_ultima_caixa_lote, utiliza_coleta_lote, controle_lote_por_op, programado_op) VALUES (2, 1, 'UE', 'Exportação União Europeia', 0, 'E', 0, 0, 0, 0, 'S', 1, 300, 'DDMMYY-PPPPPP-SSS', 0.5, 1, 1, 1, 1, 1, 0, 0);

-- Sales order 501 of an export customer, with destination 2; it is sold by order 1002.
INSERT INTO velda_ven.ordem_venda (id_ordem_venda, codigo_empresa, codigo_cliente, id_destino_abate, data_emissao, situacao) VALUES (501, 1, 9001, 2, trunc(sysdate), 'A');

-- ---------------------------------------------------------------------------------------------
-- The work station :estacao: printer port, a serial scale on :porta_balanca and a barcode reader
-- on :porta_leitor (used by line 4), and the PLC tags of the Asuan line (line 3). Both ports are
-- paths beside the database file, where `station simulate --line 4` links the pseudo-terminals
-- of the scale and the reader it plays. The PLC's tags are OPC UA nodes of namespace 1 on the tag
-- server opc.tcp://127.0.0.1:4840.
-- Scale frames: STX, "E" when stable, the weight in 6 digits with 3 decimals, ETX ("E020800"
-- is 20.800 kg). Reader packets: "<", the 25-character pre-label barcode, ">".
-- ---------------------------------------------------------------------------------------------
INSERT INTO velda_pcp.balanca (id_balanca, nome_modelo_balanca, rotina, forma_envio_peso, posicao_inicio_seq_pesagem, tamanho_seq_pesagem) VALUES (1, 'Indicador genérico STX/ETX', 'G', 0, 0, 0);
INSERT INTO velda_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao, balanca, armazena_buffer, porta, bits_segundos, bits_dados, bits_parada, paridade, controle_fluxo, sleep, caracter_estab, caracter_zerada, casas_decimais_arredonda_peso, mascara_string_peso, inicio_string, fim_string, intervalo_peso, numero_decimais, posicoes_estab, posicoes_peso, quantidade_verificacao_peso, tamanho_string, utiliza_estabilizacao_balanca, utiliza_estabilizacao_balancao, variacao_verificacao_peso, porta_leitor, tipo_leitor, string_inicio_leitor, string_fim_leitor, bits_segundos_leitor, bits_dados_leitor, bits_parada_leitor, paridade_leitor, controle_fluxo_leitor, enviar_feedback_leitor_serial, ativa_leitor_2, utiliza_leitor_ph, usa_spool_impressao_etiqueta, terminal_sem_porta_serial, utiliza_rfid, equip_clas_utiliza, trocar_prod_balanca_zerada, porta_impressora_1, porta_impressora_2, resolucao_impressora_zebra, terminal_dif, plc_comunicacao, plc_tag_server, plc_tag_identificador, plc_tag_read_item1, plc_tag_write_item1) VALUES (1, 1, :estacao, 'Indicador genérico STX/ETX', 0, :porta_balanca, 9600, 8, 1, 'Nenhum', 'Nenhum', 0, 'E', 'O', 3, '000000', 2, 3, 1, 3, 1, 2, 0, 6, 1, 1, 0, :porta_leitor, 'S', '<', '>', 9600, 8, 1, 'Nenhum', 'Nenhum', 0, 0, 0, 0, 0, 0, 0, 0, :impressora, NULL, 1, 0, 1, 'opc.tcp://127.0.0.1:4840', 'ns=1;s=Linha3.LeituraPronta', 'ns=1;s=Linha3.Leitura', 'ns=1;s=Linha3.ErpDisponivel');
INSERT INTO velda_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, id_balanca, descricao_balanca, padrao, comunicacao, ip, ip_porta, detectar_porta_serial, comando_leitura_balanca, protocolo_captura_peso, tamanho_buffer, forma_envio_peso, posicao_inicio_seq_pesagem, tamanho_seq_pesagem, armazena_buffer, porta, bits_segundos, bits_dados, bits_parada, paridade, controle_fluxo, sleep, caracter_estab, caracter_zerada, casas_decimais_arredonda_peso, mascara_string_peso, inicio_string, fim_string, intervalo_peso, numero_decimais, posicoes_estab, posicoes_peso, quantidade_verificacao_peso, tamanho_string, utiliza_estabilizacao_balanca, variacao_verificacao_peso) VALUES (1, 1, 1, 'Balança da linha 4', 1, 'S', NULL, NULL, 0, 0, 0, 7, 0, 0, 0, 0, :porta_balanca, 9600, 8, 1, 'Nenhum', 'Nenhum', 0, 'E', 'O', 3, '000000', 2, 3, 1, 3, 1, 2, 0, 6, 1, 0);

-- ---------------------------------------------------------------------------------------------
-- Production lines, all active and automated, all deboning lines (process type D, origin P),
-- stock location 10, factory code 1, error labels with layout 2.
--   1 Torfresma: the conveyor at 127.0.0.1 connects to the station on port 5100.
--   2 Aplipack: the station connects to the conveyor's host at 127.0.0.1:5200.
--   3 Asuan: PLC tags of the work station.
--   4 no conveyor supplier: barcode reader and scale on the station's serial ports, which the
--     demo names as paths beside the database (see the work station above).
--   9 an inactive manual line, so that its pre-labels show ERROR_0014.
-- ---------------------------------------------------------------------------------------------
INSERT INTO velda_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, ativa, codigo_almoxarifado_producao, utiliza_esteira_automatizada, fornecedor_esteira_automat, host_automatizacao, port_automatizacao, timeout_pesagem, tipo_processo, codigo_fabrica, id_layout_pre_etq_produto, id_layout_pre_etq_quantidade, id_layout_pre_etq_erro, imprime_etiqueta_erro, desativar_controle_pc_produz, permite_selecionar_op, lote_abate_etiqueta_op_destino, informar_qtde_pecas, possui_etapas_producao, localiza_op_said_prod_codbarra, identifica_produto_produzir, permite_alt_dt_impres_sd_prd, id_layout_etq_entrada_desossa) VALUES (1, 1, 'Linha 1 - Esteira Torfresma', 1, 10, 1, 'Torfresma', '127.0.0.1', 5100, 7000, 'D', '1', NULL, NULL, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, NULL);
INSERT INTO velda_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, ativa, codigo_almoxarifado_producao, utiliza_esteira_automatizada, fornecedor_esteira_automat, host_automatizacao, port_automatizacao, timeout_pesagem, tipo_processo, codigo_fabrica, id_layout_pre_etq_produto, id_layout_pre_etq_quantidade, id_layout_pre_etq_erro, imprime_etiqueta_erro, desativar_controle_pc_produz, permite_selecionar_op, lote_abate_etiqueta_op_destino, informar_qtde_pecas, possui_etapas_producao, localiza_op_said_prod_codbarra, identifica_produto_produzir, permite_alt_dt_impres_sd_prd, id_layout_etq_entrada_desossa) VALUES (2, 1, 'Linha 2 - Esteira Aplipack', 1, 10, 1, 'Aplipack', '127.0.0.1', 5200, 7000, 'D', '1', NULL, NULL, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, NULL);
INSERT INTO velda_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, ativa, codigo_almoxarifado_producao, utiliza_esteira_automatizada, fornecedor_esteira_automat, host_automatizacao, port_automatizacao, timeout_pesagem, tipo_processo, codigo_fabrica, id_layout_pre_etq_produto, id_layout_pre_etq_quantidade, id_layout_pre_etq_erro, imprime_etiqueta_erro, desativar_controle_pc_produz, permite_selecionar_op, lote_abate_etiqueta_op_destino, informar_qtde_pecas, possui_etapas_producao, localiza_op_said_prod_codbarra, identifica_produto_produzir, permite_alt_dt_impres_sd_prd, id_layout_etq_entrada_desossa) VALUES (3, 1, 'Linha 3 - Esteira Asuan', 1, 10, 1, 'Asuan', NULL, NULL, 7000, 'D', '1', NULL, NULL, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, NULL);
INSERT INTO velda_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, ativa, codigo_almoxarifado_producao, utiliza_esteira_automatizada, fornecedor_esteira_automat, host_automatizacao, port_automatizacao, timeout_pesagem, tipo_processo, codigo_fabrica, id_layout_pre_etq_produto, id_layout_pre_etq_quantidade, id_layout_pre_etq_erro, imprime_etiqueta_erro, desativar_controle_pc_produz, permite_selecionar_op, lote_abate_etiqueta_op_destino, informar_qtde_pecas, possui_etapas_producao, localiza_op_said_prod_codbarra, identifica_produto_produzir, permite_alt_dt_impres_sd_prd, id_layout_etq_entrada_desossa) VALUES (4, 1, 'Linha 4 - Balança e leitor serial', 1, 10, 1, NULL, NULL, NULL, 3000, 'D', '1', NULL, NULL, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, NULL);
INSERT INTO velda_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, ativa, codigo_almoxarifado_producao, utiliza_esteira_automatizada, fornecedor_esteira_automat, host_automatizacao, port_automatizacao, timeout_pesagem, tipo_processo, codigo_fabrica, id_layout_pre_etq_produto, id_layout_pre_etq_quantidade, id_layout_pre_etq_erro, imprime_etiqueta_erro, desativar_controle_pc_produz, permite_selecionar_op, lote_abate_etiqueta_op_destino, informar_qtde_pecas, possui_etapas_producao, localiza_op_said_prod_codbarra, identifica_produto_produzir, permite_alt_dt_impres_sd_prd, id_layout_etq_entrada_desossa) VALUES (9, 1, 'Linha 9 - Embalagem manual (inativa)', 0, 10, 0, NULL, NULL, NULL, 7000, 'D', '1', NULL, NULL, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, NULL);

-- Every line belongs to the user the host logs in as (line 9 too; it stays out because it is inactive).
INSERT INTO velda_pcp.usuario_linha_producao (usuario, id_linha_producao) VALUES (:usuario, 1);
INSERT INTO velda_pcp.usuario_linha_producao (usuario, id_linha_producao) VALUES (:usuario, 2);
INSERT INTO velda_pcp.usuario_linha_producao (usuario, id_linha_producao) VALUES (:usuario, 3);
INSERT INTO velda_pcp.usuario_linha_producao (usuario, id_linha_producao) VALUES (:usuario, 4);
INSERT INTO velda_pcp.usuario_linha_producao (usuario, id_linha_producao) VALUES (:usuario, 9);

-- Processes of the lines. Their output is weighed automatically, so the station's list of
-- manually weighed processes stays empty and boxes go to the line's stock location.
INSERT INTO velda_pcp.processo (id_processo, codigo_empresa, descricao, ativo) VALUES (1, 1, 'Desossa', 1);
INSERT INTO velda_pcp.processo (id_processo, codigo_empresa, descricao, ativo) VALUES (2, 1, 'Embalagem secundária', 1);
INSERT INTO velda_pcp.linha_producao_processo (id_linha_producao_processo, id_linha_producao, id_processo, sequencia, pesagem_entrada, pesagem_saida, agrupar, imprimir_etiqueta, codigo_almoxarifado) VALUES (1, 1, 2, 1, 'A', 'A', 1, 1, 10);
INSERT INTO velda_pcp.linha_producao_processo (id_linha_producao_processo, id_linha_producao, id_processo, sequencia, pesagem_entrada, pesagem_saida, agrupar, imprimir_etiqueta, codigo_almoxarifado) VALUES (2, 2, 2, 1, 'A', 'A', 1, 1, 10);
INSERT INTO velda_pcp.linha_producao_processo (id_linha_producao_processo, id_linha_producao, id_processo, sequencia, pesagem_entrada, pesagem_saida, agrupar, imprimir_etiqueta, codigo_almoxarifado) VALUES (3, 3, 2, 1, 'A', 'A', 1, 1, 10);
INSERT INTO velda_pcp.linha_producao_processo (id_linha_producao_processo, id_linha_producao, id_processo, sequencia, pesagem_entrada, pesagem_saida, agrupar, imprimir_etiqueta, codigo_almoxarifado) VALUES (4, 4, 2, 1, 'A', 'A', 1, 1, 10);

-- Work shifts. No order is tied to a shift, so every order runs in any of them.
INSERT INTO velda_pcp.turno (id_turno, codigo_empresa, descricao, hora_inicio, hora_fim, ativo) VALUES (1, 1, 'Turno A', '05:00', '13:20', 1);
INSERT INTO velda_pcp.turno (id_turno, codigo_empresa, descricao, hora_inicio, hora_fim, ativo) VALUES (2, 1, 'Turno B', '13:20', '21:40', 1);
INSERT INTO velda_pcp.turno (id_turno, codigo_empresa, descricao, hora_inicio, hora_fim, ativo) VALUES (3, 1, 'Turno C', '21:40', '05:00', 1);

-- Lot parameter of the export item (lot number 1).
INSERT INTO velda_pcp.parametro_lote (id_parametro_lote, codigo_empresa, descricao, numero_lote, operacao_lote) VALUES (1, 1, 'Lote do dia', '1', 'D');

-- ---------------------------------------------------------------------------------------------
-- Production orders, all open ('A') and without a programming date, so they run on any day.
--   1001 line 1, the plant's default order: product 1001, sold without a sales order (no lots).
--   1002 line 1, export order for sales order 501 (destination 2): product 1002, in lots.
--   2001 line 2, 3001 line 3, 4001 line 4: one product each.
-- Items: 1 to 10 pieces per box, 5000 kg to produce (1000 kg for the export item), weight
-- limits of their own except item 10011, which falls back to the product's gross weight
-- (20.8 kg x 0.7 = 14.56 kg to 20.8 kg x 1.7 = 35.36 kg). No tare on the items, so the
-- tare comes from the box (0.800 kg).
-- ---------------------------------------------------------------------------------------------
INSERT INTO velda_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, situacao, data_programacao, prioridade, operacao, operacao_lote, id_ordem_venda, id_familia, data_criacao, usuario_criacao) VALUES (1001, 1, 1, 'OP padrão - Linha 1 Torfresma', 'A', NULL, 1, 'P', NULL, NULL, NULL, sysdate, :usuario);
INSERT INTO velda_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, situacao, data_programacao, prioridade, operacao, operacao_lote, id_ordem_venda, id_familia, data_criacao, usuario_criacao) VALUES (1002, 1, 1, 'OP exportação UE - Linha 1 Torfresma', 'A', NULL, 2, 'P', 'D', 501, NULL, sysdate, :usuario);
INSERT INTO velda_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, situacao, data_programacao, prioridade, operacao, operacao_lote, id_ordem_venda, id_familia, data_criacao, usuario_criacao) VALUES (2001, 1, 2, 'OP - Linha 2 Aplipack', 'A', NULL, 1, 'P', NULL, NULL, NULL, sysdate, :usuario);
INSERT INTO velda_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, situacao, data_programacao, prioridade, operacao, operacao_lote, id_ordem_venda, id_familia, data_criacao, usuario_criacao) VALUES (3001, 1, 3, 'OP - Linha 3 Asuan', 'A', NULL, 1, 'P', NULL, NULL, NULL, sysdate, :usuario);
INSERT INTO velda_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, situacao, data_programacao, prioridade, operacao, operacao_lote, id_ordem_venda, id_familia, data_criacao, usuario_criacao) VALUES (4001, 1, 4, 'OP - Linha 4 balança e leitor serial', 'A', NULL, 1, 'P', NULL, NULL, NULL, sysdate, :usuario);

INSERT INTO velda_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao, prioridade_producao, origem, id_processo, id_ordem_venda, quantidade_produzir, percentual_tolerancia, quantidade_produzida, tipo_unidade_medida, qtd_minima_pecas, qtd_maxima_pecas, limite_minimo_peso, limite_maximo_peso, percentual_variacao_embalagem, tara_ordem_producao, tara_embalagem, dias_validade, dias_congelamento, imprime_validade, data_producao, data_etiqueta, data_abate, sexo, id_parametro_lote, id_idioma, id_layout_exp, id_layout_exp_reprocesso, imprime_etiqueta_pallet, id_layout_etiqueta_pallet, quantidade_produzida_pallet, unidade_produzida_pallet, enderecar_automaticamente, id_endereco_almoxarifado, pallet_distinto, fator_rastreabilidade_desossa) VALUES (10011, 1001, 101, 'A', 1, NULL, NULL, NULL, 5000, 0, 0, 'P', 1, 10, NULL, NULL, 0, NULL, NULL, NULL, NULL, 1, NULL, NULL, NULL, NULL, NULL, 1, 1, NULL, 0, NULL, NULL, NULL, 0, NULL, 0, 1);
INSERT INTO velda_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao, prioridade_producao, origem, id_processo, id_ordem_venda, quantidade_produzir, percentual_tolerancia, quantidade_produzida, tipo_unidade_medida, qtd_minima_pecas, qtd_maxima_pecas, limite_minimo_peso, limite_maximo_peso, percentual_variacao_embalagem, tara_ordem_producao, tara_embalagem, dias_validade, dias_congelamento, imprime_validade, data_producao, data_etiqueta, data_abate, sexo, id_parametro_lote, id_idioma, id_layout_exp, id_layout_exp_reprocesso, imprime_etiqueta_pallet, id_layout_etiqueta_pallet, quantidade_produzida_pallet, unidade_produzida_pallet, enderecar_automaticamente, id_endereco_almoxarifado, pallet_distinto, fator_rastreabilidade_desossa) VALUES (10021, 1002, 102, 'A', 1, NULL, NULL, 501, 1000, 0, 0, 'P', 1, 10, 10, 25, 0, NULL, NULL, NULL, NULL, 1, NULL, NULL, NULL, NULL, 1, 1, 1, NULL, 0, NULL, NULL, NULL, 0, NULL, 0, 1);
INSERT INTO velda_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao, prioridade_producao, origem, id_processo, id_ordem_venda, quantidade_produzir, percentual_tolerancia, quantidade_produzida, tipo_unidade_medida, qtd_minima_pecas, qtd_maxima_pecas, limite_minimo_peso, limite_maximo_peso, percentual_variacao_embalagem, tara_ordem_producao, tara_embalagem, dias_validade, dias_congelamento, imprime_validade, data_producao, data_etiqueta, data_abate, sexo, id_parametro_lote, id_idioma, id_layout_exp, id_layout_exp_reprocesso, imprime_etiqueta_pallet, id_layout_etiqueta_pallet, quantidade_produzida_pallet, unidade_produzida_pallet, enderecar_automaticamente, id_endereco_almoxarifado, pallet_distinto, fator_rastreabilidade_desossa) VALUES (20011, 2001, 201, 'A', 1, NULL, NULL, NULL, 5000, 0, 0, 'P', 1, 10, 12, 28, 0, NULL, NULL, NULL, NULL, 1, NULL, NULL, NULL, NULL, NULL, 1, 1, NULL, 0, NULL, NULL, NULL, 0, NULL, 0, 1);
INSERT INTO velda_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao, prioridade_producao, origem, id_processo, id_ordem_venda, quantidade_produzir, percentual_tolerancia, quantidade_produzida, tipo_unidade_medida, qtd_minima_pecas, qtd_maxima_pecas, limite_minimo_peso, limite_maximo_peso, percentual_variacao_embalagem, tara_ordem_producao, tara_embalagem, dias_validade, dias_congelamento, imprime_validade, data_producao, data_etiqueta, data_abate, sexo, id_parametro_lote, id_idioma, id_layout_exp, id_layout_exp_reprocesso, imprime_etiqueta_pallet, id_layout_etiqueta_pallet, quantidade_produzida_pallet, unidade_produzida_pallet, enderecar_automaticamente, id_endereco_almoxarifado, pallet_distinto, fator_rastreabilidade_desossa) VALUES (30011, 3001, 301, 'A', 1, NULL, NULL, NULL, 5000, 0, 0, 'P', 1, 10, 8, 22, 0, NULL, NULL, NULL, NULL, 1, NULL, NULL, NULL, NULL, NULL, 1, 1, NULL, 0, NULL, NULL, NULL, 0, NULL, 0, 1);
INSERT INTO velda_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao, prioridade_producao, origem, id_processo, id_ordem_venda, quantidade_produzir, percentual_tolerancia, quantidade_produzida, tipo_unidade_medida, qtd_minima_pecas, qtd_maxima_pecas, limite_minimo_peso, limite_maximo_peso, percentual_variacao_embalagem, tara_ordem_producao, tara_embalagem, dias_validade, dias_congelamento, imprime_validade, data_producao, data_etiqueta, data_abate, sexo, id_parametro_lote, id_idioma, id_layout_exp, id_layout_exp_reprocesso, imprime_etiqueta_pallet, id_layout_etiqueta_pallet, quantidade_produzida_pallet, unidade_produzida_pallet, enderecar_automaticamente, id_endereco_almoxarifado, pallet_distinto, fator_rastreabilidade_desossa) VALUES (40011, 4001, 401, 'A', 1, NULL, NULL, NULL, 5000, 0, 0, 'P', 1, 10, 15, 30, 0, NULL, NULL, NULL, NULL, 1, NULL, NULL, NULL, NULL, NULL, 1, 1, NULL, 0, NULL, NULL, NULL, 0, NULL, 0, 1);

-- Time history: every order was started at the beginning of the day, so the orders stay
-- valid should the plant switch on the "orders must be started" control.
INSERT INTO velda_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, situacao, data_inicio, usuario_inicio, data_fechamento, usuario_fechamento, data_encerramento, usuario_encerramento) VALUES (1, 1001, 'S', trunc(sysdate), :usuario, NULL, NULL, NULL, NULL);
INSERT INTO velda_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, situacao, data_inicio, usuario_inicio, data_fechamento, usuario_fechamento, data_encerramento, usuario_encerramento) VALUES (2, 1002, 'S', trunc(sysdate), :usuario, NULL, NULL, NULL, NULL);
INSERT INTO velda_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, situacao, data_inicio, usuario_inicio, data_fechamento, usuario_fechamento, data_encerramento, usuario_encerramento) VALUES (3, 2001, 'S', trunc(sysdate), :usuario, NULL, NULL, NULL, NULL);
INSERT INTO velda_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, situacao, data_inicio, usuario_inicio, data_fechamento, usuario_fechamento, data_encerramento, usuario_encerramento) VALUES (4, 3001, 'S', trunc(sysdate), :usuario, NULL, NULL, NULL, NULL);
INSERT INTO velda_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, situacao, data_inicio, usuario_inicio, data_fechamento, usuario_fechamento, data_encerramento, usuario_encerramento) VALUES (5, 4001, 'S', trunc(sysdate), :usuario, NULL, NULL, NULL, NULL);

-- ---------------------------------------------------------------------------------------------
-- Pre-labels printed this morning, five per product, each on its product's line and order.
--   1100000001-1100000005  line 1, product 1001 (1100000001 is already boxed, see below)
--   1100000101-1100000105  line 1, product 1002 (export, separation lots)
--   1200000001-1200000005  line 2, product 2001, alphanumeric codes AP00001-AP00005
--   1300000001-1300000005  line 3, product 3001
--   1400000001-1400000005  line 4, product 4001
--   1900000001             line 9 (inactive), product 1001
-- ---------------------------------------------------------------------------------------------
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1100000001, NULL, 1, 1, 101, 1001, 10011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1100000002, NULL, 1, 1, 101, 1001, 10011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1100000003, NULL, 1, 1, 101, 1001, 10011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1100000004, NULL, 1, 1, 101, 1001, 10011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1100000005, NULL, 1, 1, 101, 1001, 10011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1100000101, NULL, 1, 1, 102, 1002, 10021, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1100000102, NULL, 1, 1, 102, 1002, 10021, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1100000103, NULL, 1, 1, 102, 1002, 10021, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1100000104, NULL, 1, 1, 102, 1002, 10021, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1100000105, NULL, 1, 1, 102, 1002, 10021, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1200000001, 'AP00001', 1, 2, 201, 2001, 20011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1200000002, 'AP00002', 1, 2, 201, 2001, 20011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1200000003, 'AP00003', 1, 2, 201, 2001, 20011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1200000004, 'AP00004', 1, 2, 201, 2001, 20011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1200000005, 'AP00005', 1, 2, 201, 2001, 20011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1300000001, NULL, 1, 3, 301, 3001, 30011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1300000002, NULL, 1, 3, 301, 3001, 30011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1300000003, NULL, 1, 3, 301, 3001, 30011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1300000004, NULL, 1, 3, 301, 3001, 30011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1300000005, NULL, 1, 3, 301, 3001, 30011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1400000001, NULL, 1, 4, 401, 4001, 40011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1400000002, NULL, 1, 4, 401, 4001, 40011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1400000003, NULL, 1, 4, 401, 4001, 40011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1400000004, NULL, 1, 4, 401, 4001, 40011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1400000005, NULL, 1, 4, 401, 4001, 40011, 'N', sysdate, :usuario);
INSERT INTO velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) VALUES (1900000001, NULL, 1, 9, 101, 1001, 10011, 'N', sysdate, :usuario);

-- ---------------------------------------------------------------------------------------------
-- The day so far on line 1, so the station's list shows its colours as soon as it opens.
-- The identifiers are drawn from the station's sequences (1, 2, 3 on a fresh database), so the
-- next boxes continue after them.
-- ---------------------------------------------------------------------------------------------
SELECT velda_pcp.sq_producao_automatica.NEXTVAL id_producao_automatica FROM dual;
SELECT velda_pcp.sq_producao_automatica.NEXTVAL id_producao_automatica FROM dual;
SELECT velda_pcp.sq_producao_automatica.NEXTVAL id_producao_automatica FROM dual;
SELECT velda_pcp.sq_lote_entrada.NEXTVAL id_lote_entrada FROM dual;
SELECT velda_pcp.sq_numero_caixa.NEXTVAL sequencial FROM dual;

-- Accepted box: pre-label 1100000001, 20.800 kg read, 0.800 kg box, 20.000 kg net, 4 pieces,
-- box number 000001 followed by factory code 001.
INSERT INTO velda_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, sequencial_produto, peso, tipo_movimento, especie_movimento, data_validade, quantidade, tipo_embalagem, tara_total, estorno, segunda_via, reprocessamento, reimpressao, producao, liberado, codigo_almoxarifado, tara_embalagem, tara_caixa, data_etiqueta, usuario_criacao, id_idioma, data_impressa, sexo, origem, nome_terminal, id_tabela_pcp, id_item_tabela_pcp, id_parametro_lote, id_linha_producao, codigo_sif, utiliza_processo_producao, peso_recipiente, qtde_vara, tara_total_vara, id_ordem_venda, data_abate, peso_padrao_real, id_processo) VALUES (1, '000001001', trunc(sysdate), 101, 20, 11, 'PRD', trunc(sysdate) + 90, 4, '1', 0.8, 0, 0, 0, 0, 1, 0, 10, 0, 0.8, sysdate, :usuario, 1, trunc(sysdate), NULL, 'P', :estacao, 1001, 10011, NULL, 1, 1234, 0, 0, 0, 0, NULL, sysdate, NULL, NULL);
INSERT INTO velda_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, id_lote_entrada, id_linha_producao, id_tabela_pcp, data_producao, string_plc, mensagem_erro, data_criacao, usuario_criacao) VALUES (1, 1100000001, 1, 1, 1001, trunc(sysdate), '0000010011100000001R1 04%20800g', 'Gerado Lote Entrada', sysdate, :usuario);

-- The same pre-label read again: rejected as a box already used (light yellow in the list).
INSERT INTO velda_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, id_lote_entrada, id_linha_producao, id_tabela_pcp, data_producao, string_plc, mensagem_erro, data_criacao, usuario_criacao) VALUES (2, 1100000001, NULL, 1, NULL, NULL, '0000010011100000001R1 04%20800g', 'ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)', sysdate, :usuario);

-- A reading of pre-label 1100000005 taken while line 1 was not yet switched to automation:
-- rejected as a line that is not active or not automated (light red in the list). The line
-- runs automated now, so that pre-label can be read again.
INSERT INTO velda_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, id_lote_entrada, id_linha_producao, id_tabela_pcp, data_producao, string_plc, mensagem_erro, data_criacao, usuario_criacao) VALUES (3, 1100000005, NULL, 1, NULL, NULL, '0000010011100000005R1 04%20800g', 'ERROR_0014: Linha de produção não está ativa ou não pertence a linha automática', sysdate, :usuario);

-- ---------------------------------------------------------------------------------------------
-- Readings the demo accepts
-- ---------------------------------------------------------------------------------------------
-- Reading string: 1-9 product code, 10-19 pre-label, 20-22 "R1 ", 23-24 pieces, 25 "%", then the
-- weight in grams and "g". Every box holds 4 pieces (items allow 1 to 10) and the tare is the
-- 0.800 kg box, so net = read - 0.800 kg. Each pre-label makes one box; the others of the same
-- product (see the pre-label block) work the same way.
--
-- Line 1, Torfresma (the conveyor connects to 127.0.0.1:5100 and sends the string as it is):
--   0000010011100000002R1 04%20800g   product 1001, order 1001, 20.000 kg net (limits 14.56-35.36)
--     answer "200: Transação OK"
--   0000010021100000101R1 04%15800g   product 1002, export order 1002, 15.000 kg net (limits 10-25)
--     the first box of the day opens separation lot 1 and is taken as its first sample:
--     answer "400: ERROR_0020: Caixa selecionada para amostra."
--   0000010021100000102R1 04%15800g   the next box of that lot: accepted (the next sample is due
--     once the lot holds 150 kg)
--
-- Line 2, Aplipack (the station connects to 127.0.0.1:5200; the conveyor sends
--   positions 3-9 the pre-label's code, 11-16 the product, 17-19 "0" + pieces, 21-25 kg):
--   01AP00002|002001004|18.80         becomes 0000020011200000002R1004%18800g
--                                     product 2001, order 2001, 18.000 kg net (limits 12-28)
--
-- Line 3, Asuan (PLC tags; tag n of Linha3.Leitura[0..31] holds the code of character n, then
--   Linha3.LeituraPronta goes from 0 to 1, and the station writes Linha3.ErpDisponivel):
--   0000030011300000002R1 04%15800g   product 3001, order 3001, 15.000 kg net (limits 8-22)
--
-- Line 4, serial reader and scale (reader on <database>-leitor, scale on <database>-balanca):
--   reader packet  <0000040011400000002R1 04%>
--   scale frame    STX E020800 ETX    (20.800 kg, stable)
--   makes          0000040011400000002R1 04%20800g
--                                     product 4001, order 4001, 20.000 kg net (limits 15-30)
--
-- Readings that show the error colours on any line:
--   0000010011100000001R1 04%20800g   ERROR_0005 (pre-label 1100000001 is already boxed)
--   0000010011900000001R1 04%20800g   ERROR_0014 (pre-label of the inactive line 9)
--
-- What `station db init --demo` prints, one line each (what the line's equipment sends):
-- reading 1: 0000010011100000002R1 04%20800g
-- reading 2: 01AP00002|002001004|18.80
-- reading 3: 0000030011300000002R1 04%15800g
-- reading 4: 0000040011400000002R1 04%20800g
