-- Label journal: one row per label the station asked a printer for (a box's label, a rejected
-- box's error label, a reprint). The row is written in the unit of the box it belongs to, with the
-- label's text as the printer receives it; the station's printer thread sends the rows of its
-- printer in their order and marks each one sent, so a label survives a printer that is away, a
-- stop and a crash. Written in the host schema's style; runs on a new database and, alone, on one
-- made before the journal existed.
--   via       P: the text to the port as it is (UTF-8); A: a print file's lines to the port
--             (Windows-1252); S: a print file to the print server
--   situacao  F: waiting for its printer; E: sent; X: could not be made (never sent)
CREATE TABLE velda_pcp.fila_etiqueta (
    id_fila_etiqueta INTEGER PRIMARY KEY,
    estacao TEXT NOT NULL,
    porta_impressora TEXT,
    id_lote_entrada INTEGER,
    id_producao_automatica INTEGER,
    numero_caixa TEXT,
    id_layout_exp INTEGER,
    via TEXT NOT NULL,
    conteudo TEXT,
    situacao TEXT NOT NULL,
    tentativas INTEGER DEFAULT 0,
    ultimo_erro TEXT,
    data_criacao DATE,
    data_envio DATE,
    reimpressao INTEGER DEFAULT 0,
    usuario TEXT
);
CREATE INDEX velda_pcp.ix_fila_etiqueta_porta ON velda_pcp.fila_etiqueta (estacao, porta_impressora, situacao, id_fila_etiqueta);
CREATE INDEX velda_pcp.ix_fila_etiqueta_caixa ON velda_pcp.fila_etiqueta (id_lote_entrada);
CREATE INDEX velda_pcp.ix_fila_etiqueta_registro ON velda_pcp.fila_etiqueta (id_producao_automatica);
CREATE SEQUENCE velda_pcp.sq_fila_etiqueta START WITH 1;
