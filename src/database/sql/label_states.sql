-- The journal's labels by state and day: the day's list marks the boxes whose label is still
-- waiting or could not be made, and reads them every moment without scanning the whole journal.
-- Runs on a new database and, alone, on one whose journal was made without it.
CREATE INDEX velda_pcp.ix_fila_etiqueta_situacao ON velda_pcp.fila_etiqueta (situacao, data_criacao);
