#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>

class Session;

// One label of the journal (velda_pcp.fila_etiqueta): what goes to which printer, and how it went.
struct JournalLabel {
    // How the text reaches the printer.
    enum class Via {
        PortText, // "P": to the port as it is, in UTF-8
        PortFile, // "A": a print file's lines, joined, to the port in Windows-1252
        Spooler,  // "S": a print file to the print server
    };
    enum class State {
        Queued, // "F": waiting for its printer
        Sent,   // "E"
        Failed, // "X": could not be made; never sent
    };

    qint64 id = 0;
    QString station;
    QString port;
    qint64 boxRecordId = 0;        // id_lote_entrada of a box's label; 0 for an error label
    qint64 productionRecordId = 0; // id_producao_automatica of an error label
    QString boxNumber;             // the number the label carries
    qint64 layoutId = 0;
    Via via = Via::PortText;
    QString content; // the text as the printer receives it (empty when it could not be made)
    State state = State::Queued;
    int attempts = 0;
    QString lastError;
    QDateTime created;
    QDateTime sent;
    bool reprint = false;
    QString user; // who asked for a reprint

    // "na fila", "enviada", "falhou".
    QString stateText() const;
};

// The label journal on a session: the station writes a label in the unit of the box it belongs
// to, the printer's thread takes the labels of its printer in their order and marks them, and the
// operator lists them and asks for reprints. Memory holds one label at a time, whatever the queue.
class LabelJournal {
public:
    explicit LabelJournal(Session& session);

    // Journals a label (in the caller's unit, when one is open); its id. The label's `id`,
    // `created` and, for a queued label, `attempts` are the journal's.
    qint64 add(const JournalLabel& label);

    // The oldest label waiting for `port` of `station`.
    std::optional<JournalLabel> nextQueued(const QString& station, const QString& port);
    // The label reached its printer: marked sent, and a box's label gives its box record the
    // time it was printed (its first print: a reprint leaves it).
    void markSent(const JournalLabel& label);
    // An attempt that failed; the label stays queued.
    void noteFailedAttempt(qint64 id, const QString& error);
    // The label can never go (its box's record is gone): it is set aside, with why.
    void markFailed(qint64 id, const QString& error);

    std::optional<JournalLabel> find(qint64 id);
    // How many labels wait for `port` of `station`.
    int queuedCount(const QString& station, const QString& port);
    // The printers that have labels waiting at `station`.
    QStringList portsWithQueued(const QString& station);

    // The labels made since `from` that have not reached their printer (waiting, or set aside),
    // oldest first, without their text; a box's label that a later reprint sent is left out.
    QVector<JournalLabel> unsentSince(const QDateTime& from);

    // What `station labels` lists: the newest first, at most `limit`.
    struct Filter {
        bool failedOnly = false; // labels set aside, and labels waiting after a failed attempt
        QString boxNumber;       // only this box's labels (leading zeros not counted)
        int limit = 200;
    };
    QVector<JournalLabel> list(const Filter& filter);

    // The newest label made for the box numbered `boxNumber` that could be sent (it has its text).
    std::optional<JournalLabel> newestForBox(const QString& boxNumber);

    // Queues the box's label again, as a reprint asked by `user`: the newest label made for the
    // box, to the same printer. Throws std::runtime_error with the operator's message when the
    // box has no label that could be sent.
    JournalLabel reprint(const QString& boxNumber, const QString& user);

private:
    static JournalLabel fromRow(const QVector<QVariant>& row);

    Session& m_session;
};
