-- Produced quantity of each production-order item: its boxes (count) and their net weight (sum),
-- over the box records that count as production. The station asks this on every box to know
-- whether the item is complete; summing the item's boxes each time would grow with the day, so
-- the totals are kept here, by triggers, whoever writes the box records (the station, a reversal
-- in the ERP, a correction by hand). Plain SQLite (flat names): it runs as it stands, not through
-- the session's dialect.
CREATE TABLE velda_pcp__item_tabela_pcp_produzido (
    id_item_tabela_pcp INTEGER PRIMARY KEY,
    caixas INTEGER NOT NULL DEFAULT 0,
    peso REAL NOT NULL DEFAULT 0
);

CREATE TRIGGER velda_pcp__lote_entrada__produzido_ins
AFTER INSERT ON velda_pcp__lote_entrada
WHEN NEW.producao = 1 AND NEW.id_item_tabela_pcp IS NOT NULL
BEGIN
    INSERT INTO velda_pcp__item_tabela_pcp_produzido (id_item_tabela_pcp, caixas, peso)
    VALUES (NEW.id_item_tabela_pcp, 1, coalesce(NEW.peso, 0))
    ON CONFLICT (id_item_tabela_pcp) DO UPDATE SET caixas = caixas + 1, peso = peso + excluded.peso;
END;

CREATE TRIGGER velda_pcp__lote_entrada__produzido_del
AFTER DELETE ON velda_pcp__lote_entrada
WHEN OLD.producao = 1 AND OLD.id_item_tabela_pcp IS NOT NULL
BEGIN
    UPDATE velda_pcp__item_tabela_pcp_produzido
    SET caixas = caixas - 1, peso = peso - coalesce(OLD.peso, 0)
    WHERE id_item_tabela_pcp = OLD.id_item_tabela_pcp;
END;

-- A box moved to another item, taken out of production or reweighed: out of the old totals, into
-- the new ones.
CREATE TRIGGER velda_pcp__lote_entrada__produzido_upd
AFTER UPDATE OF id_item_tabela_pcp, producao, peso ON velda_pcp__lote_entrada
BEGIN
    UPDATE velda_pcp__item_tabela_pcp_produzido
    SET caixas = caixas - 1, peso = peso - coalesce(OLD.peso, 0)
    WHERE OLD.producao = 1 AND id_item_tabela_pcp = OLD.id_item_tabela_pcp;
    INSERT INTO velda_pcp__item_tabela_pcp_produzido (id_item_tabela_pcp, caixas, peso)
    SELECT NEW.id_item_tabela_pcp, 1, coalesce(NEW.peso, 0)
    WHERE NEW.producao = 1 AND NEW.id_item_tabela_pcp IS NOT NULL
    ON CONFLICT (id_item_tabela_pcp) DO UPDATE SET caixas = caixas + 1, peso = peso + excluded.peso;
END;

-- Box records already there (a database brought up from an earlier version).
INSERT INTO velda_pcp__item_tabela_pcp_produzido (id_item_tabela_pcp, caixas, peso)
SELECT id_item_tabela_pcp, count(*), total(peso)
FROM velda_pcp__lote_entrada
WHERE producao = 1 AND id_item_tabela_pcp IS NOT NULL
GROUP BY id_item_tabela_pcp;
