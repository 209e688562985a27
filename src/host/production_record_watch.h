#pragma once

#include <QString>
#include <memory>
#include <optional>

class Session;

// A production record the station wrote for a box (velda_pcp.producao_automatica).
struct ProductionRecord {
    qint64 id = 0;
    QString message;    // mensagem_erro: "Gerado Lote Entrada", or the error code and its text
    bool boxed = false; // the record made a box (id_lote_entrada set)

    // "ERROR_0005" for a rejection, empty otherwise.
    QString errorCode() const;
    bool accepted() const { return boxed && errorCode().isEmpty(); }
};

// Watches a station's database for the record of the box a simulated line just sent. On a database
// file every look opens its own read-only connection and closes it again, so the simulator never
// holds a snapshot or a lock while the station writes; on a server one connection serves every
// look, each a statement of its own.
class ProductionRecordWatch {
public:
    ProductionRecordWatch(const QString& database, int line);
    ~ProductionRecordWatch();

    // The newest record's identifier (0 when there is none). Records take their identifiers from
    // a sequence, so a record written after this call has a greater one. Throws DatabaseError.
    qint64 newestRecordId() const;

    // The newest record after `afterId` that belongs to the box of pre-label `serial`: it names
    // that pre-label, or no pre-label at all (a reading the station could not tie to one, such as
    // an unread label or a reader packet of the wrong length) and this line or none. With `serial`
    // 0 only the latter. Throws DatabaseError.
    std::optional<ProductionRecord> recordAfter(qint64 afterId, qint64 serial) const;

private:
    Session& server() const;

    QString m_path;
    int m_line;
    mutable std::unique_ptr<Session> m_server;
};
