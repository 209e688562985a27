#pragma once

#include "conveyor_link.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class LastConveyorMessage;

// Where a cycle's readings come from: one conveyor link, or a reader and a scale. The station's
// cycle sees every link through this interface.
//
// Threads: the source is made and opened on the main thread, where its devices live; the reading
// thread waits for readings and answers them; stop() and close() may come from either.
class ReadingSource {
public:
    // What opening a line's devices needs from the line's row.
    struct LineSettings {
        QString host; // host_automatizacao: the conveyor's address (empty: any)
        int port = 0; // port_automatizacao
    };

    // One reading, and where its answer must go (the connection it came on).
    struct Reading {
        QString text;
        quint64 origin = 0;
    };

    // How the cycle treats the boxes of this link.
    struct Traits {
        bool answersEveryBox = false;     // the line waits for "200"/"400" after each box
        bool requiresPieces = false;      // a reading without pieces is a rejected box
        bool closesCompletedItems = true; // an item that reaches its quantity is closed after the box
    };

    virtual ~ReadingSource() = default;

    // Main thread. False, with the reason in Portuguese, when the devices cannot be opened.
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

    // What happened on the link, in Portuguese, for the monitoring log. Set before open(); it may
    // be called on any thread.
    std::function<void(QString)> log;
    // A reading the source did not take because it repeats the one before; the reading thread.
    std::function<void(QString)> ignored;
    // Input that never became a reading; any thread.
    std::function<void(QString)> dropped;

    // The source of a line's link. `lastMessage` is the station's memory of the last conveyor
    // message, shared by the cycles of one window.
    static std::unique_ptr<ReadingSource> forLink(ConveyorLink link,
                                                  std::shared_ptr<LastConveyorMessage> lastMessage);
};
