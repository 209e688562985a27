#include "production_record_watch.h"

#include "database_error.h"
#include "oracle_dialect.h"
#include "session.h"
#include "sqlite_util.h"

#include <QRegularExpression>
#include <sqlite3.h>

namespace {

// One read-only connection for one look.
class ReadOnlyConnection {
public:
    explicit ReadOnlyConnection(const QString& path) {
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_OK) {
            const QString why = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            throw DatabaseError(DatabaseError::Category::Connection,
                                QStringLiteral("não foi possível ler o banco %1: %2").arg(path, why), rc);
        }
        // The station's commits are short; a look waits for one rather than failing.
        sqlite3_busy_timeout(m_db, 2000);
    }
    ~ReadOnlyConnection() { sqlite3_close_v2(m_db); }
    ReadOnlyConnection(const ReadOnlyConnection&) = delete;
    ReadOnlyConnection& operator=(const ReadOnlyConnection&) = delete;
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

QString recordsTable() {
    return dialect::flatName({QStringLiteral("velda_pcp"), QStringLiteral("producao_automatica")});
}

} // namespace

QString ProductionRecord::errorCode() const {
    static const QRegularExpression code(QStringLiteral("^(ERROR_\\d{4})"));
    const auto match = code.match(message);
    return match.hasMatch() ? match.captured(1) : QString();
}

ProductionRecordWatch::ProductionRecordWatch(const QString& database, int line)
    : m_path(database), m_line(line) {}

ProductionRecordWatch::~ProductionRecordWatch() = default;

Session& ProductionRecordWatch::server() const {
    if (!m_server) {
        auto session = std::make_unique<Session>(QStringLiteral("station_record_watch"));
        session->openServer(m_path, QStringLiteral("SIMULADOR"));
        m_server = std::move(session);
    }
    return *m_server;
}

qint64 ProductionRecordWatch::newestRecordId() const {
    if (Session::isServerConnection(m_path))
        return server()
            .run(QStringLiteral(
                "select nvl(max(id_producao_automatica), 0) from velda_pcp.producao_automatica"))
            .rows.value(0)
            .value(0)
            .toLongLong();
    ReadOnlyConnection db(m_path);
    sqlite::Statement newest(db.handle(), QStringLiteral("SELECT coalesce(max(id_producao_automatica), 0) "
                                                         "FROM %1")
                                              .arg(recordsTable()));
    return newest.step() ? newest.columnInt64(0) : 0;
}

std::optional<ProductionRecord> ProductionRecordWatch::recordAfter(qint64 afterId, qint64 serial) const {
    if (Session::isServerConnection(m_path)) {
        const ResultSet found = server().run(
            QStringLiteral(
                "select id_producao_automatica, mensagem_erro, decode(id_lote_entrada, null, 0, 1) "
                "from velda_pcp.producao_automatica "
                "where id_producao_automatica > :depois "
                "and ((:serie <> 0 and id_pre_etiqueta = :serie) or "
                "     (nvl(id_pre_etiqueta, 0) = 0 and nvl(id_linha_producao, :linha) = :linha)) "
                "order by id_producao_automatica desc limit 1"),
            {Bind{QStringLiteral("depois"), afterId}, Bind{QStringLiteral("serie"), serial},
             Bind{QStringLiteral("linha"), m_line}});
        if (found.rows.isEmpty())
            return std::nullopt;
        const QVector<QVariant>& row = found.rows.first();
        return ProductionRecord{row.value(0).toLongLong(), row.value(1).toString(),
                                row.value(2).toInt() != 0};
    }
    ReadOnlyConnection db(m_path);
    sqlite::Statement find(
        db.handle(),
        QStringLiteral("SELECT id_producao_automatica, mensagem_erro, id_lote_entrada IS NOT NULL FROM %1 "
                       "WHERE id_producao_automatica > ?1 "
                       "AND ((?2 <> 0 AND id_pre_etiqueta = ?2) OR "
                       "     (coalesce(id_pre_etiqueta, 0) = 0 AND coalesce(id_linha_producao, ?3) = ?3)) "
                       "ORDER BY id_producao_automatica DESC LIMIT 1")
            .arg(recordsTable()));
    find.bindInt64(1, afterId);
    find.bindInt64(2, serial);
    find.bindInt64(3, m_line);
    if (!find.step())
        return std::nullopt;
    ProductionRecord record;
    record.id = find.columnInt64(0);
    record.message = find.isNull(1) ? QString() : find.columnText(1);
    record.boxed = find.columnInt64(2) != 0;
    return record;
}
