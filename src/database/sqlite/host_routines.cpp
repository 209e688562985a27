#include "host_routines.h"

#include "day_count.h"
#include "sqlite_util.h"

#include <QRegularExpression>
#include <sqlite3.h>

// The plant's stored routines as the embedded database runs them. Their inner rules are ours, kept
// simple enough for a plant engineer to predict; each is written next to its function.
namespace hostroutines {
namespace {

sqlite3* dbOf(sqlite3_context* ctx) {
    return sqlite3_context_db_handle(ctx);
}

// Where a routine keeps its statements prepared: the context of the connection it runs on.
sqlite::StatementCache* keptOn(sqlite3_context* ctx) {
    auto* context = static_cast<connection::Context*>(sqlite3_user_data(ctx));
    return context ? &context->routineStatements : nullptr;
}

bool isNull(sqlite3_value* v) {
    return sqlite3_value_type(v) == SQLITE_NULL;
}

void resultText(sqlite3_context* ctx, const QString& text) {
    if (text.isEmpty()) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
}

// Runs a routine body; a failure becomes the error of the calling statement.
template <typename Body> void guarded(sqlite3_context* ctx, Body body) {
    try {
        body();
    } catch (const DatabaseError& e) {
        const QByteArray message = e.message().toUtf8();
        sqlite3_result_error(ctx, message.constData(), message.size());
    }
}

// VELDA.SET_NLS_PARAMETERS: the embedded database's date and number formats are fixed, so there
// is nothing to set.
void setNlsParameters(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_null(ctx);
}

// VELDA.PKG_VELDA.Get_Empresa / SET_EMPRESA: the company is state of the connection, as a package
// variable is state of an Oracle session. NULL until a company is set.
void getEmpresa(sqlite3_context* ctx, int, sqlite3_value**) {
    guarded(ctx, [&] {
        const double company =
            connection::currentCompany(dbOf(ctx), static_cast<connection::Context*>(sqlite3_user_data(ctx)));
        if (company == 0)
            sqlite3_result_null(ctx);
        else
            sqlite3_result_int64(ctx, qint64(company));
    });
}

void setEmpresa(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        connection::setCurrentCompany(dbOf(ctx), sqlite3_value_double(argv[0]));
        sqlite3_result_null(ctx);
    });
}

// velda.pkg_erro.mensagem_erro: the text for the operator is the database's message without the
// "ORA-nnnnn:" codes and the call-stack lines that follow it; NULL when nothing is left.
void mensagemErro(sqlite3_context* ctx, int, sqlite3_value** argv) {
    QString text = sqlite::oracleText(argv[0]);
    static const QRegularExpression stack(QStringLiteral("\\n\\s*ORA-06512.*$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression code(QStringLiteral("ORA-\\d{5}:\\s*"));
    text.remove(stack);
    text.remove(code);
    resultText(ctx, text.trimmed());
}

// VELDA_FIS.PKG_INCONSISTENCIA_CONTABIL: the pending inconsistencies are copied into the table
// that the report lists (grava) and the pending ones are cleared (zera).
void gravaInconsistencia(sqlite3_context* ctx, int, sqlite3_value**) {
    guarded(ctx, [&] {
        sqlite::exec(dbOf(ctx),
                     "INSERT INTO velda_fis__inconsistencia_contabilizacao "
                     "(codigo_empresa, data, chave, especie, documento, descricao_erro) "
                     "SELECT codigo_empresa, data, chave, especie, documento, descricao_erro "
                     "FROM velda_fis__inconsistencia_pendente ORDER BY data, id_inconsistencia_pendente");
        sqlite3_result_null(ctx);
    });
}

void zeraInconsistencia(sqlite3_context* ctx, int, sqlite3_value**) {
    guarded(ctx, [&] {
        sqlite::exec(dbOf(ctx), "DELETE FROM velda_fis__inconsistencia_pendente");
        sqlite3_result_null(ctx);
    });
}

// velda_ven.pkg_layout_exp.setar_data_utilizacao: the layout's last use is now.
void setarDataUtilizacao(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        auto* context = static_cast<connection::Context*>(sqlite3_user_data(ctx));
        sqlite::Statement update(dbOf(ctx),
                                 "UPDATE velda_ven__layout_exp SET data_utilizacao = ?1 "
                                 "WHERE id_layout_exp = ?2",
                                 keptOn(ctx));
        update.bindDouble(1, connection::now(context));
        update.bindValue(2, argv[0]);
        update.step();
        sqlite3_result_null(ctx);
    });
}

// velda_ven.peso_bruto_produto(product, net weight, pieces, boxes, extra tare): the gross weight of
// a box = net weight + boxes x the packaging's weight + pieces x the plastic wrap's weight (for
// products wrapped piece by piece) + the extra tare. With a net weight of 0 it is the box's tare.
// NULL for an unknown product.
void pesoBrutoProduto(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        sqlite::Statement read(
            dbOf(ctx),
            "SELECT coalesce(e.peso_embalagem, 0), coalesce(p.utiliza_embalagem_plastica, 0), "
            "coalesce(p.peso_embalagem_plastica, e.peso_embalagem_plastica, 0) "
            "FROM velda_ven__produto p LEFT JOIN velda_ven__embalagem e "
            "ON e.codigo_embalagem = p.codigo_embalagem WHERE p.sequencial_produto = ?1",
            keptOn(ctx));
        read.bindValue(1, argv[0]);
        if (!read.step()) {
            sqlite3_result_null(ctx);
            return;
        }
        const double box = read.columnDouble(0);
        const bool wrapped = read.columnInt64(1) == 1;
        const double wrap = read.columnDouble(2);
        const double weight = sqlite3_value_double(argv[1]) + sqlite3_value_double(argv[3]) * box +
                              (wrapped ? sqlite3_value_double(argv[2]) * wrap : 0) +
                              sqlite3_value_double(argv[4]);
        sqlite3_result_double(ctx, weight);
    });
}

// velda_pcp.pkg_linha_producao.visualizaOpTurno(order, line, kind): an order planned for shifts
// (velda_pcp.tabela_pcp_turno) may run only while one of its active shifts is on; an order without
// shifts runs at any time. 1 or 0.
void visualizaOpTurno(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        auto* context = static_cast<connection::Context*>(sqlite3_user_data(ctx));
        sqlite::Statement shifts(dbOf(ctx),
                                 "SELECT t.hora_inicio, t.hora_fim FROM velda_pcp__tabela_pcp_turno pt "
                                 "JOIN velda_pcp__turno t ON t.id_turno = pt.id_turno "
                                 "WHERE pt.id_tabela_pcp = ?1 AND coalesce(t.ativo, 1) = 1",
                                 keptOn(ctx));
        shifts.bindValue(1, argv[0]);
        const QString now = daycount::toDateTime(connection::now(context)).toString(QStringLiteral("HH:mm"));
        bool planned = false;
        bool inShift = false;
        while (shifts.step()) {
            planned = true;
            const QString from = shifts.columnText(0);
            const QString to = shifts.columnText(1);
            inShift = inShift || (from <= to ? (now >= from && now < to) : (now >= from || now < to));
        }
        sqlite3_result_int(ctx, !planned || inShift ? 1 : 0);
    });
}

// VELDA_PCP.PKG_HISTORICO_HORAS_TABELA_PCP: the order's newest time-history row tells its state.
// situacao_tabela_pcp: 'Encerrada', 'Fechada', 'Iniciada' or 'Não iniciada' (no row);
// situacao_historico: that row's situacao ('S' running, 'A' paused), NULL without a row.
void situacaoTabelaPcp(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        sqlite::Statement read(dbOf(ctx),
                               "SELECT data_inicio, data_fechamento, data_encerramento "
                               "FROM velda_pcp__historico_horas_tabela_pcp WHERE id_tabela_pcp = ?1 "
                               "ORDER BY id_historico_horas_tabela_pcp DESC LIMIT 1",
                               keptOn(ctx));
        read.bindValue(1, argv[0]);
        if (!read.step())
            resultText(ctx, QStringLiteral("Não iniciada"));
        else if (!read.isNull(2))
            resultText(ctx, QStringLiteral("Encerrada"));
        else if (!read.isNull(1))
            resultText(ctx, QStringLiteral("Fechada"));
        else if (!read.isNull(0))
            resultText(ctx, QStringLiteral("Iniciada"));
        else
            resultText(ctx, QStringLiteral("Não iniciada"));
    });
}

void situacaoHistorico(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        sqlite::Statement read(dbOf(ctx),
                               "SELECT situacao FROM velda_pcp__historico_horas_tabela_pcp "
                               "WHERE id_tabela_pcp = ?1 ORDER BY id_historico_horas_tabela_pcp DESC LIMIT 1",
                               keptOn(ctx));
        read.bindValue(1, argv[0]);
        resultText(ctx, read.step() ? read.columnText(0) : QString());
    });
}

// VELDA_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE(lot date, product code, lot sequence, format): the
// format's elements DD, MM, AAAA (or YYYY) and AA (or YY) write the lot date; a run of P writes the
// product code left-padded with zeros to the run's length; a run of S writes the lot sequence the
// same way; other characters are copied. Without a format: DDMMAA-SSS.
QString lotCode(double lotDate, const QString& product, qint64 sequence, QString format) {
    if (format.trimmed().isEmpty())
        format = QStringLiteral("DDMMAA-SSS");
    const QDate date = daycount::toDateTime(lotDate).date();
    QString out;
    int i = 0;
    auto at = [&](const char* element) {
        return format.mid(i).startsWith(QLatin1String(element), Qt::CaseInsensitive);
    };
    while (i < format.size()) {
        const QChar c = format[i].toUpper();
        if (at("AAAA") || at("YYYY")) {
            out += date.toString(QStringLiteral("yyyy"));
            i += 4;
        } else if (at("AA") || at("YY")) {
            out += date.toString(QStringLiteral("yy"));
            i += 2;
        } else if (at("DD")) {
            out += date.toString(QStringLiteral("dd"));
            i += 2;
        } else if (at("MM")) {
            out += date.toString(QStringLiteral("MM"));
            i += 2;
        } else if (c == u'P' || c == u'S') {
            int run = 0;
            while (i + run < format.size() && format[i + run].toUpper() == c)
                ++run;
            const QString value = c == u'P' ? product : QString::number(sequence);
            out += value.rightJustified(run, u'0');
            i += run;
        } else {
            out += format[i++];
        }
    }
    return out;
}

void etiquetaLote(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[2])) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, lotCode(sqlite3_value_double(argv[0]), sqlite::oracleText(argv[1]),
                            sqlite3_value_int64(argv[2]), sqlite::oracleText(argv[3])));
}

// velda_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca(item, port).
void setarPortaSerialBalanca(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        sqlite::Statement update(dbOf(ctx),
                                 "UPDATE velda_pcp__parametro_balanca_item SET porta = ?1 "
                                 "WHERE id_parametro_balanca_item = ?2",
                                 keptOn(ctx));
        update.bindValue(1, argv[1]);
        update.bindValue(2, argv[0]);
        update.step();
        sqlite3_result_null(ctx);
    });
}

} // namespace

void install(sqlite3* db, connection::Context* context) {
    struct Routine {
        const char* name;
        int arguments;
        void (*function)(sqlite3_context*, int, sqlite3_value**);
    };
    static const Routine routines[] = {
        {"velda__set_nls_parameters", 0, setNlsParameters},
        {"velda__pkg_velda__get_empresa", 0, getEmpresa},
        {"velda__pkg_velda__set_empresa", 1, setEmpresa},
        {"velda__pkg_erro__mensagem_erro", 1, mensagemErro},
        {"velda_fis__pkg_inconsistencia_contabil__grava_inconsistencia", 0, gravaInconsistencia},
        {"velda_fis__pkg_inconsistencia_contabil__zera_inconsistencia", 0, zeraInconsistencia},
        {"velda_ven__pkg_layout_exp__setar_data_utilizacao", 1, setarDataUtilizacao},
        {"velda_ven__peso_bruto_produto", 5, pesoBrutoProduto},
        {"velda_pcp__pkg_linha_producao__visualizaopturno", 3, visualizaOpTurno},
        {"velda_pcp__pkg_historico_horas_tabela_pcp__situacao_tabela_pcp", 1, situacaoTabelaPcp},
        {"velda_pcp__pkg_historico_horas_tabela_pcp__situacao_historico", 1, situacaoHistorico},
        {"velda_pcp__pkg_lote_separacao__etiqueta_lote", 4, etiquetaLote},
        {"velda_pcp__pkg_parametro_balanca_item__setar_porta_serial_balanca", 2, setarPortaSerialBalanca},
    };
    for (const Routine& r : routines) {
        const int rc = sqlite3_create_function_v2(db, r.name, r.arguments, SQLITE_UTF8, context, r.function,
                                                  nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw sqlite::error(db, rc, QString::fromLatin1(r.name));
    }
}

} // namespace hostroutines
