-- What the session's translation and the station's statements need on a PostgreSQL server, beside
-- the host schema's tables: Oracle's text of a value and its `||`, the session's clock and user,
-- the items' produced totals, and the host's stored routines under their flat names. Written for
-- the server as it stands (not through the session's dialect); the orafce extension is installed.
-- Each statement ends with a line holding only "--;", as dollar-quoted bodies contain semicolons.

-- Oracle's text of a value, for `||`: numbers in their shortest form without a leading zero
-- (".5", "-.25"), dates in the session's format.
CREATE FUNCTION ora_text(value text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT value $$;
--;
CREATE FUNCTION ora_text(value numeric) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    t text := trim_scale(value)::text;
    e integer;
    m numeric;
BEGIN
    IF t LIKE '0.%' THEN
        t := substr(t, 2);
    ELSIF t LIKE '-0.%' THEN
        t := '-' || substr(t, 3);
    END IF;
    IF length(t) <= 40 THEN
        RETURN t;
    END IF;
    -- Past 40 characters Oracle writes the number in scientific notation: 1.5E+300, 2.5E-50.
    e := floor(log(abs(value)));
    m := trim_scale(round(value / power(10::numeric, e), 38));
    IF abs(m) >= 10 THEN
        m := trim_scale(m / 10);
        e := e + 1;
    END IF;
    RETURN m::text || 'E' || CASE WHEN e < 0 THEN '-' ELSE '+' END || lpad(abs(e)::text, 2, '0');
END
$$;
--;
CREATE FUNCTION ora_text(value bigint) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT value::text $$;
--;
CREATE FUNCTION ora_text(value integer) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT value::text $$;
--;
CREATE FUNCTION ora_text(value double precision) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ora_text(value::text::numeric) $$;
--;
CREATE FUNCTION ora_text(value timestamp) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT to_char(value, 'DD/MM/YYYY HH24:MI:SS') $$;
--;
-- TO_CHAR of a number with NLS_NUMERIC_CHARACTERS: the format's D and G write the two characters
-- named there, while its '.' and ',' stay a period and a comma (a format holds one kind or the other).
CREATE FUNCTION to_char(value numeric, format text, nls text) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE SET lc_numeric TO 'C' AS $$
DECLARE
    chars text[] := regexp_match(nls, '^\s*NLS_NUMERIC_CHARACTERS\s*=\s*([''"])(.)(.)\1\s*$', 'i');
    result text := to_char(value, format);
BEGIN
    IF chars IS NULL THEN
        RAISE EXCEPTION 'parâmetro NLS ''%'' inválido', nls USING ERRCODE = '22023';
    END IF;
    IF format ~* '[DG]' AND format !~ '[.,]' THEN
        RETURN translate(result, '.,', chars[2] || chars[3]);
    END IF;
    RETURN result;
END
$$;
--;
-- Oracle's `||`: NULL counts as empty text, and an empty result is NULL.
CREATE FUNCTION ora_concat(a text, b text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT nullif(coalesce(a, '') || coalesce(b, ''), '') $$;
--;
-- SYSDATE: the wall clock of the station's zone, moved by the session's clock offset (days).
CREATE FUNCTION ora_sysdate() RETURNS oracle.date
LANGUAGE sql VOLATILE AS $$
    SELECT (date_trunc('second', clock_timestamp()::timestamp)
            + make_interval(secs => coalesce(nullif(current_setting('station.clock_offset_days', true), ''),
                                             '0')::double precision * 86400))::oracle.date
$$;
--;
-- USER: the station's user, as the session was opened with it.
CREATE FUNCTION ora_user() RETURNS text
LANGUAGE sql STABLE AS $$
    SELECT coalesce(nullif(current_setting('station.user', true), ''), session_user::text)
$$;
--;

-- Produced quantity of each production-order item: its boxes (count) and their net weight (sum),
-- over the box records that count as production, kept by triggers whoever writes the box records.
CREATE TABLE velda_pcp__item_tabela_pcp_produzido (
    id_item_tabela_pcp bigint PRIMARY KEY,
    caixas bigint NOT NULL DEFAULT 0,
    peso numeric NOT NULL DEFAULT 0
);
--;
CREATE FUNCTION velda_pcp__lote_entrada__produzido() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP IN ('UPDATE', 'DELETE') AND OLD.producao = 1 AND OLD.id_item_tabela_pcp IS NOT NULL THEN
        UPDATE velda_pcp__item_tabela_pcp_produzido
        SET caixas = caixas - 1, peso = peso - coalesce(OLD.peso, 0)
        WHERE id_item_tabela_pcp = OLD.id_item_tabela_pcp;
    END IF;
    IF TG_OP IN ('UPDATE', 'INSERT') AND NEW.producao = 1 AND NEW.id_item_tabela_pcp IS NOT NULL THEN
        INSERT INTO velda_pcp__item_tabela_pcp_produzido (id_item_tabela_pcp, caixas, peso)
        VALUES (NEW.id_item_tabela_pcp, 1, coalesce(NEW.peso, 0))
        ON CONFLICT (id_item_tabela_pcp) DO UPDATE
        SET caixas = velda_pcp__item_tabela_pcp_produzido.caixas + 1,
            peso = velda_pcp__item_tabela_pcp_produzido.peso + excluded.peso;
    END IF;
    RETURN NULL;
END
$$;
--;
CREATE TRIGGER velda_pcp__lote_entrada__produzido
AFTER INSERT OR DELETE OR UPDATE OF id_item_tabela_pcp, producao, peso ON velda_pcp__lote_entrada
FOR EACH ROW EXECUTE FUNCTION velda_pcp__lote_entrada__produzido();
--;

-- The host's stored routines, under the flat names the session's translation calls.

-- VELDA.SET_NLS_PARAMETERS: the session sets its formats when it connects.
CREATE FUNCTION velda__set_nls_parameters() RETURNS void
LANGUAGE sql AS $$ SELECT $$;
--;
-- VELDA.PKG_VELDA.Get_Empresa / SET_EMPRESA: the company is state of the connection, as a package
-- variable is state of an Oracle session. NULL until a company is set.
CREATE FUNCTION velda__pkg_velda__get_empresa() RETURNS bigint
LANGUAGE sql STABLE AS $$
    SELECT nullif(nullif(current_setting('station.empresa', true), ''), '0')::numeric::bigint
$$;
--;
CREATE FUNCTION velda__pkg_velda__set_empresa(company numeric) RETURNS void
LANGUAGE sql AS $$ SELECT set_config('station.empresa', coalesce(company, 0)::text, false); $$;
--;
-- velda.pkg_erro.mensagem_erro: the database's message without its "ORA-nnnnn:" codes and the
-- call-stack lines after it; NULL when nothing is left.
CREATE FUNCTION velda__pkg_erro__mensagem_erro(message text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT nullif(btrim(regexp_replace(regexp_replace(message, '\n\s*ORA-06512.*$', ''),
                                       'ORA-\d{5}:\s*', '', 'g'), E' \t\r\n'), '')
$$;
--;
CREATE FUNCTION velda_fis__pkg_inconsistencia_contabil__grava_inconsistencia() RETURNS void
LANGUAGE sql AS $$
    INSERT INTO velda_fis__inconsistencia_contabilizacao
        (codigo_empresa, data, chave, especie, documento, descricao_erro)
    SELECT codigo_empresa, data, chave, especie, documento, descricao_erro
    FROM velda_fis__inconsistencia_pendente ORDER BY data, id_inconsistencia_pendente;
$$;
--;
CREATE FUNCTION velda_fis__pkg_inconsistencia_contabil__zera_inconsistencia() RETURNS void
LANGUAGE sql AS $$ DELETE FROM velda_fis__inconsistencia_pendente; $$;
--;
-- velda_ven.pkg_layout_exp.setar_data_utilizacao: the layout's last use is now.
CREATE FUNCTION velda_ven__pkg_layout_exp__setar_data_utilizacao(layout numeric) RETURNS void
LANGUAGE sql AS $$
    UPDATE velda_ven__layout_exp SET data_utilizacao = ora_sysdate() WHERE id_layout_exp = layout;
$$;
--;
-- velda_ven.peso_bruto_produto(product, net weight, pieces, boxes, extra tare): net weight + boxes
-- x the packaging's weight + pieces x the plastic wrap's weight (for products wrapped piece by
-- piece) + the extra tare. NULL for an unknown product.
CREATE FUNCTION velda_ven__peso_bruto_produto(product numeric, net numeric, pieces numeric,
                                              boxes numeric, extra numeric) RETURNS numeric
LANGUAGE sql STABLE AS $$
    SELECT coalesce(net, 0) + coalesce(boxes, 0) * coalesce(e.peso_embalagem, 0)
           + CASE WHEN coalesce(p.utiliza_embalagem_plastica, 0) = 1
                  THEN coalesce(pieces, 0) * coalesce(p.peso_embalagem_plastica, e.peso_embalagem_plastica, 0)
                  ELSE 0 END
           + coalesce(extra, 0)
    FROM velda_ven__produto p
    LEFT JOIN velda_ven__embalagem e ON e.codigo_embalagem = p.codigo_embalagem
    WHERE p.sequencial_produto = product
$$;
--;
-- velda_pcp.pkg_linha_producao.visualizaOpTurno(order, line, kind): an order planned for shifts runs
-- only while one of its active shifts is on; an order without shifts runs at any time. 1 or 0.
CREATE FUNCTION velda_pcp__pkg_linha_producao__visualizaopturno(ordem numeric, linha numeric, tipo text)
RETURNS integer
LANGUAGE sql VOLATILE AS $$
    WITH shifts AS (
        SELECT t.hora_inicio AS de, t.hora_fim AS ate, to_char(ora_sysdate(), 'HH24:MI') AS agora
        FROM velda_pcp__tabela_pcp_turno pt
        JOIN velda_pcp__turno t ON t.id_turno = pt.id_turno
        WHERE pt.id_tabela_pcp = ordem AND coalesce(t.ativo, 1) = 1)
    SELECT CASE
        WHEN NOT EXISTS (SELECT 1 FROM shifts) THEN 1
        WHEN EXISTS (SELECT 1 FROM shifts
                     WHERE CASE WHEN de <= ate THEN agora >= de AND agora < ate
                                ELSE agora >= de OR agora < ate END) THEN 1
        ELSE 0 END
$$;
--;
-- VELDA_PCP.PKG_HISTORICO_HORAS_TABELA_PCP: the order's newest time-history row tells its state.
CREATE FUNCTION velda_pcp__pkg_historico_horas_tabela_pcp__situacao_tabela_pcp(ordem numeric) RETURNS text
LANGUAGE sql STABLE AS $$
    SELECT coalesce((
        SELECT CASE WHEN data_encerramento IS NOT NULL THEN 'Encerrada'
                    WHEN data_fechamento IS NOT NULL THEN 'Fechada'
                    WHEN data_inicio IS NOT NULL THEN 'Iniciada'
                    ELSE 'Não iniciada' END
        FROM velda_pcp__historico_horas_tabela_pcp WHERE id_tabela_pcp = ordem
        ORDER BY id_historico_horas_tabela_pcp DESC LIMIT 1), 'Não iniciada')
$$;
--;
CREATE FUNCTION velda_pcp__pkg_historico_horas_tabela_pcp__situacao_historico(ordem numeric) RETURNS text
LANGUAGE sql STABLE AS $$
    SELECT nullif(situacao, '') FROM velda_pcp__historico_horas_tabela_pcp WHERE id_tabela_pcp = ordem
    ORDER BY id_historico_horas_tabela_pcp DESC LIMIT 1
$$;
--;
-- VELDA_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE(lot date, product code, lot sequence, format): DD, MM,
-- AAAA (or YYYY) and AA (or YY) write the lot date; a run of P writes the product code left-padded
-- with zeros to the run's length, a run of S the lot sequence; other characters are copied.
-- Without a format: DDMMAA-SSS.
CREATE FUNCTION velda_pcp__pkg_lote_separacao__etiqueta_lote(lot_date timestamp, product text,
                                                             sequence numeric, format text) RETURNS text
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    f text := CASE WHEN btrim(coalesce(format, '')) = '' THEN 'DDMMAA-SSS' ELSE format END;
    rest text;
    c text;
    run integer;
    value text;
    result text := '';
    i integer := 1;
BEGIN
    IF lot_date IS NULL OR sequence IS NULL THEN
        RETURN NULL;
    END IF;
    WHILE i <= length(f) LOOP
        rest := upper(substr(f, i));
        c := substr(rest, 1, 1);
        IF rest LIKE 'AAAA%' OR rest LIKE 'YYYY%' THEN
            result := result || to_char(lot_date, 'YYYY');
            i := i + 4;
        ELSIF rest LIKE 'AA%' OR rest LIKE 'YY%' THEN
            result := result || to_char(lot_date, 'YY');
            i := i + 2;
        ELSIF rest LIKE 'DD%' THEN
            result := result || to_char(lot_date, 'DD');
            i := i + 2;
        ELSIF rest LIKE 'MM%' THEN
            result := result || to_char(lot_date, 'MM');
            i := i + 2;
        ELSIF c IN ('P', 'S') THEN
            run := 0;
            WHILE i + run <= length(f) AND upper(substr(f, i + run, 1)) = c LOOP
                run := run + 1;
            END LOOP;
            value := CASE WHEN c = 'P' THEN coalesce(product, '') ELSE trunc(sequence)::text END;
            result := result || CASE WHEN length(value) >= run THEN value ELSE lpad(value, run, '0') END;
            i := i + run;
        ELSE
            result := result || substr(f, i, 1);
            i := i + 1;
        END IF;
    END LOOP;
    RETURN result;
END
$$;
--;
-- A product code given as a number, which Oracle turns into its text.
CREATE FUNCTION velda_pcp__pkg_lote_separacao__etiqueta_lote(lot_date timestamp, product numeric,
                                                             sequence numeric, format text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT velda_pcp__pkg_lote_separacao__etiqueta_lote(lot_date, ora_text(product), sequence, format)
$$;
--;
-- velda_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca(item, port).
CREATE FUNCTION velda_pcp__pkg_parametro_balanca_item__setar_porta_serial_balanca(item numeric, port text)
RETURNS void
LANGUAGE sql AS $$
    UPDATE velda_pcp__parametro_balanca_item SET porta = port WHERE id_parametro_balanca_item = item;
$$;
--;
