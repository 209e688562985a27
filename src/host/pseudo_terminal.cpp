#include "pseudo_terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::runtime_error terminalFailure(const QString& message) {
    return std::runtime_error(message.toStdString());
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Where a symbolic link leads, empty when `path` is not one.
QString linkTarget(const QByteArray& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
    return n < 0 ? QString() : QString::fromLocal8Bit(target, n);
}

} // namespace

PseudoTerminal::PseudoTerminal(const QString& linkPath) : m_linkPath(linkPath) {
    const QByteArray link = QFile::encodeName(linkPath);
    struct stat existing = {};
    if (::lstat(link.constData(), &existing) == 0 && !S_ISLNK(existing.st_mode))
        throw terminalFailure(
            QStringLiteral("%1 já existe e não é um link; apague-o ou configure outra porta").arg(linkPath));
    if (!QFileInfo(linkPath).absoluteDir().exists())
        throw terminalFailure(QStringLiteral("a pasta da porta %1 não existe").arg(linkPath));

    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        throw terminalFailure(
            QStringLiteral("não foi possível criar um pseudo-terminal: %1").arg(systemError()));
    m_devicePath = QString::fromLocal8Bit(name);
    try {
        struct termios modes = {};
        ::tcgetattr(m_slave, &modes);
        ::cfmakeraw(&modes);
        modes.c_lflag |= EXTPROC; // every change of the slave's modes is told to the master
        ::tcsetattr(m_slave, TCSANOW, &modes);
        int on = 1;
        if (::ioctl(m_master, TIOCPKT, &on) != 0)
            throw terminalFailure(
                QStringLiteral("pseudo-terminal sem modo de pacotes: %1").arg(systemError()));
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // Nothing of our own set-up may pass for the station's opening.
        char drained[64];
        while (::read(m_master, drained, sizeof drained) > 0) {
        }

        // A new link beside the old one, then renamed over it: the path never goes missing.
        const QByteArray staging = link + ".novo";
        ::unlink(staging.constData());
        if (::symlink(name, staging.constData()) != 0 ||
            ::rename(staging.constData(), link.constData()) != 0) {
            const QString why = systemError();
            ::unlink(staging.constData());
            throw terminalFailure(QStringLiteral("não foi possível criar o link %1: %2").arg(linkPath, why));
        }
    } catch (...) {
        ::close(m_master);
        ::close(m_slave);
        throw;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { readMaster(); });
}

PseudoTerminal::~PseudoTerminal() {
    m_notifier.reset();
    const QByteArray link = QFile::encodeName(m_linkPath);
    if (linkTarget(link) == m_devicePath)
        ::unlink(link.constData());
    ::close(m_master);
    ::close(m_slave);
}

void PseudoTerminal::write(const QByteArray& bytes) {
    [[maybe_unused]] const ssize_t n = ::write(m_master, bytes.constData(), size_t(bytes.size()));
}

void PseudoTerminal::readMaster() {
    // In packet mode every read starts with a status byte: 0 before data the station wrote (which
    // nothing on our side reads), anything else a change on the station's side.
    char buffer[4096];
    bool opened = false;
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        if (buffer[0] != 0)
            opened = true;
    }
    if (opened) {
        m_stationOpened = true;
        if (onStationOpened)
            onStationOpened();
    }
}
