#pragma once

#include "conveyor_link.h"
#include "link_status.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class LastConveyorMessage;
class LinkSupervisor;

// Where a cycle's readings come from: one conveyor link, or a reader and a scale. The station's
// cycle sees every link through this interface.
//
// Threads: the source is made and opened on the main thread, where its devices live; the reading
// thread waits for readings and answers them; stop() and close() may come from either.
class ReadingSource {
public:
    // What opening a line's devices needs from the line's row.
    struct LineSettings {
        QString host;        // host_automatizacao: the conveyor's address (empty: any)
        int port = 0;        // port_automatizacao
        QVariant company;    // the line's codigo_empresa
        QString stationName; // the work station whose scale and reader are opened
    };

    // Why a link already rejects the box it read (the station's error codes name each).
    enum class ReadingError {
        None,
        WrongLength,          // the reader's packet is not 25 characters long
        NoSerial,             // no pre-label serial (or alphanumeric code) in the reading
        PreLabelNotFound,     // no pre-label of that serial or code
        LineNotFound,         // the pre-label's line is not one the station may use
        NoWeight,             // the scale gave no weight in the weighing window
        NotRead,              // the conveyor could not read the pre-label
        TagUnreadable,        // a tag of the reading could not be read from the PLC
        IdentifierUnreadable, // the PLC's identifier tag could not be read
        DatabaseUnavailable,  // the database was busy or away while the link looked the box up
    };

    // One reading, and where its answer must go (the connection it came on).
    struct Reading {
        QString text;
        quint64 origin = 0;
        ReadingError error = ReadingError::None;
        QString errorDetail; // follows the error's text after ": " (the reader's packet)
        int lineId = 0;      // the pre-label's line, when the link looked it up
        // A message the link could not make a reading of (a product code that is no number):
        // the cycle records it as a failure and ends.
        QString fault;
    };

    // What a link that checks the pre-label before it weighs asks the station. Set before
    // open(); called on the reading thread.
    // `unavailable` holds why, when the database could not be asked (busy, or its server away).
    struct PreLabel {
        bool found = false;
        qint64 serial = 0;
        int lineId = 0;
        QString unavailable;
    };
    struct Line {
        bool found = false;
        int weighingWindowMs = 0; // timeout_pesagem; 0 when null
        QString unavailable;
    };
    std::function<PreLabel(qint64 serial)> findPreLabel;
    std::function<PreLabel(const QString& alphanumericCode)> findPreLabelByCode;
    std::function<Line(int lineId)> findLine;

    // How the cycle treats the boxes of this link.
    struct Traits {
        bool answersEveryBox = false;     // the line waits for "200"/"400" after each box
        bool requiresPieces = false;      // a reading without pieces is a rejected box
        bool closesCompletedItems = true; // an item that reaches its quantity is closed after the box
        bool hasHandshake = false;        // the line hears when the station is free (handshake())
    };

    virtual ~ReadingSource() = default;

    // Main thread. False, with the reason in Portuguese, when the devices cannot be opened (an
    // empty reason: the operator was already warned and there is nothing to add).
    virtual bool open(const LineSettings& line, QString* error) = 0;
    // Reading thread. Blocks until the next reading; nullopt once the source is stopped.
    virtual std::optional<Reading> next() = 0;
    // Reading thread. Tells the line how its box ended, waiting at most `timeoutMs`; false, with
    // the reason, when the line could not be told. Links that expect no answer return true.
    virtual bool answer(const Reading& reading, const QString& text, int timeoutMs, QString* why) = 0;
    // Any thread. Ends a wait for a reading at once and takes no new ones; the answer to a box
    // already taken still reaches the line.
    virtual void stop() = 0;
    // Any thread. Closes the devices (on their own thread). Harmless when already closed.
    virtual void close() = 0;

    // The texts the operator sees while the station waits for a box and while it handles one
    // (empty: the link shows none).
    virtual QString waitingText() const = 0;
    virtual QString workingText() const = 0;
    virtual Traits traits() const = 0;
    // Main thread, queued by the cycle: the station is free for the next box, or handles one. A
    // link with a handshake tells the line.
    virtual void handshake(bool stationFree) { (void)stationFree; }

    // What fell short while a PLC link was set up: the client library or the tag names; the tag
    // server, which refused the connection or could not be asked; one tag. The station records
    // them and the cycle, which still starts, ends as a failed one. The main thread, inside open().
    enum class StartUpFailure { TagNames, ConnectionRefused, Connection, Tag };
    std::function<void(StartUpFailure failure, QString detail)> startUpFailed;

    // What happened on the link, in Portuguese, for the monitoring log. Set before open(); it may
    // be called on any thread.
    std::function<void(QString)> log;
    // A new progress text for the operator while a reading is being taken; the reading thread.
    std::function<void(QString)> progress;
    // A reading the source did not take because it repeats the one before; the reading thread.
    std::function<void(QString)> ignored;
    // Input that never became a reading; any thread.
    std::function<void(QString)> dropped;
    // A warning for the operator while the devices are being opened (a port that is missing);
    // the main thread, inside open(). Opening goes on unless open() returns false.
    std::function<void(QString)> warn;

    // One of the line's links changed state (lost, back, no longer watched). Set before open();
    // called on the thread that noticed the change.
    std::function<void(LinkStatus)> linkChanged;

    // The source of a line's link. `lastMessage` is the station's memory of the last conveyor
    // message, shared by the cycles of one window.
    static std::unique_ptr<ReadingSource> forLink(ConveyorLink link,
                                                  std::shared_ptr<LastConveyorMessage> lastMessage);

protected:
    // The changes of one of the source's links reach linkChanged.
    void reportChangesOf(LinkSupervisor& supervisor);
    // What passes a link's change on to linkChanged, for devices that make their links themselves.
    std::function<void(const LinkStatus&)> linkForwarder();
    // When a lookup says the database could not be asked (`unavailable` not empty), the reading
    // becomes one the database could not take; false when the lookup was answered.
    static bool databaseUnavailable(Reading& reading, const QString& unavailable);
};
