#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <functional>
#include <memory>

// A serial device played on a pseudo-terminal: its slave device, in raw mode, is linked at the
// path a station has configured as its port, so the station opens it as it would open the real
// device; what we write on the master side is what the station reads.
//
// The master runs in packet mode, and the slave carries the EXTPROC flag, so that the station's
// opening (which sets the port's modes) and the clearing of its buffers reach us as status bytes:
// that is how we know the station has opened its end. The slave stays open on our side too, so
// the device lives until we go, whoever opens and closes it meanwhile.
class PseudoTerminal {
public:
    // Opens the pseudo-terminal and links it at `linkPath`, replacing a symbolic link already
    // there (a file or folder there is refused). Throws std::runtime_error with a message for
    // the user.
    explicit PseudoTerminal(const QString& linkPath);
    // Removes the link, unless it no longer leads to our device, and closes both ends.
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const QString& linkPath() const { return m_linkPath; }
    const QString& devicePath() const { return m_devicePath; }

    // Writes without waiting. While nobody reads the other end its buffer fills, and what does not
    // fit is dropped, as a serial line drops what nobody listens to.
    void write(const QByteArray& bytes);

    // Whether the station has opened (or cleared) the device since we made it.
    bool stationOpened() const { return m_stationOpened; }
    // Called when the station opens or clears the device.
    std::function<void()> onStationOpened;

private:
    void readMaster();

    QString m_linkPath;
    QString m_devicePath;
    int m_master = -1;
    int m_slave = -1;
    bool m_stationOpened = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
