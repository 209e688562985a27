#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// A print server of the test's own: cupsd in the foreground with every folder in a temporary
// directory, listening only on a unix socket there, open to every local request without
// authentication. While it runs, this process's CUPS clients (the code under test, lpadmin) talk to
// it: CUPS_SERVER names its socket, and HOME and CUPS_SERVERROOT point into the temporary directory
// so that no lpoptions file of the machine or the user picks a default printer.
//
// As root the scheduler runs its backends as the user lp, which must reach the spooled files: the
// temporary directory is made traversable. As another user the scheduler runs as that user.
// The scheduler is stopped with the object, and dies with the test process if that ends first.
//
// Programs start through posix_spawn, not QProcess: under ThreadSanitizer a QProcess started while
// the process has threads keeps it from starting any thread afterwards.
class LocalCups {
public:
    ~LocalCups() { stop(); }

    static QString program(const QString& name) {
        const QString found = QStandardPaths::findExecutable(name);
        return found.isEmpty()
                   ? QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/local/sbin", "/sbin"})
                   : found;
    }
    static bool installed() { return !program(QStringLiteral("cupsd")).isEmpty(); }

    QString socketPath() const { return m_dir.filePath(QStringLiteral("cups.sock")); }

    bool start(QString* why) {
        if (!m_dir.isValid())
            return fail(why, QStringLiteral("no temporary directory"));
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ExeGroup | QFile::ExeOther);
        for (const char* sub : {"etc", "spool/tmp", "cache", "state", "log", "home"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));

        QString files = QStringLiteral("ServerRoot %1/etc\n"
                                       "RequestRoot %1/spool\n"
                                       "TempDir %1/spool/tmp\n"
                                       "CacheDir %1/cache\n"
                                       "StateDir %1/state\n"
                                       "ServerBin /usr/lib/cups\n"
                                       "DataDir /usr/share/cups\n"
                                       "DocumentRoot /usr/share/cups/doc-root\n"
                                       "ErrorLog %1/log/error_log\n"
                                       "AccessLog %1/log/access_log\n"
                                       "PageLog %1/log/page_log\n"
                                       "FileDevice No\n")
                            .arg(m_dir.path());
        const QString group = QString::fromLocal8Bit(getgrgid(getegid())->gr_name);
        if (geteuid() != 0) {
            files += QStringLiteral("User %1\nGroup %2\n")
                         .arg(QString::fromLocal8Bit(getpwuid(geteuid())->pw_name), group);
        }
        files += QStringLiteral("SystemGroup %1\n").arg(group);
        const QString server = QStringLiteral("Listen %1\n"
                                              "Browsing No\n"
                                              "BrowseLocalProtocols none\n"
                                              "DefaultAuthType None\n"
                                              "WebInterface No\n"
                                              "LogLevel info\n"
                                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                              "    Allow all\n  </Limit>\n</Policy>\n")
                                   .arg(socketPath());
        if (!writeFile(QStringLiteral("cups-files.conf"), files) ||
            !writeFile(QStringLiteral("cupsd.conf"), server))
            return fail(why, QStringLiteral("cannot write the configuration"));

        QStringList env;
        for (char** e = environ; *e; ++e) {
            if (!QByteArray(*e).startsWith("CUPS_"))
                env.append(QString::fromLocal8Bit(*e));
        }
        QStringList command{program(QStringLiteral("cupsd")),
                            QStringLiteral("-f"),
                            QStringLiteral("-c"),
                            m_dir.filePath(QStringLiteral("cupsd.conf")),
                            QStringLiteral("-s"),
                            m_dir.filePath(QStringLiteral("cups-files.conf"))};
        // Ends with this process (setpriv comes with util-linux).
        const QString setpriv = program(QStringLiteral("setpriv"));
        if (!setpriv.isEmpty())
            command = QStringList{setpriv, QStringLiteral("--pdeathsig"), QStringLiteral("TERM"),
                                  QStringLiteral("--")} +
                      command;
        m_cupsd = spawn(command, env, m_dir.filePath(QStringLiteral("log/cupsd.out")), why);
        if (m_cupsd <= 0)
            return false;

        // Ready once its socket accepts a connection; between tries the wait ends early if it exits.
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            QLocalSocket probe;
            probe.connectToServer(socketPath());
            if (probe.waitForConnected(500))
                break;
            int status = 0;
            if (waitForExit(m_cupsd, 50, &status)) {
                m_cupsd = 0;
                return fail(why, QStringLiteral("cupsd ended (status %1): %2 %3")
                                     .arg(status)
                                     .arg(readText(QStringLiteral("log/cupsd.out")), errorLog()));
            }
            if (clock.elapsed() > kStartTimeoutMs) {
                stop();
                return fail(why,
                            QStringLiteral("cupsd is not answering on %1: %2 %3")
                                .arg(socketPath(), readText(QStringLiteral("log/cupsd.out")), errorLog()));
            }
        }

        for (const char* name : {"CUPS_SERVER", "CUPS_SERVERROOT", "HOME", "LPDEST", "PRINTER"})
            m_savedEnv.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("CUPS_SERVER", QFile::encodeName(socketPath()));
        qputenv("CUPS_SERVERROOT", QFile::encodeName(m_dir.filePath(QStringLiteral("etc"))));
        qputenv("HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("home"))));
        qunsetenv("LPDEST");
        qunsetenv("PRINTER");
        return true;
    }

    // A raw queue sending its jobs to 127.0.0.1:port; one not accepting refuses every job.
    bool addQueue(const QString& name, quint16 port, bool accepting, QString* why) {
        QStringList args{QStringLiteral("-p"), name};
        if (accepting)
            args << QStringLiteral("-E");
        args << QStringLiteral("-v") << QStringLiteral("socket://127.0.0.1:%1/?contimeout=2").arg(port)
             << QStringLiteral("-o") << QStringLiteral("printer-error-policy=abort-job");
        return lpadmin(args, why);
    }

    bool setDefault(const QString& name, QString* why) { return lpadmin({QStringLiteral("-d"), name}, why); }

    // Starts the server with a line's two raw queues: "Zebra_Linha", the default printer, and
    // "GENERIC_TEXT", each sending its jobs to a listener's port.
    bool startWithLineQueues(quint16 zebraPort, quint16 genericPort, QString* why) {
        return start(why) && addQueue(QStringLiteral("Zebra_Linha"), zebraPort, true, why) &&
               addQueue(QStringLiteral("GENERIC_TEXT"), genericPort, true, why) &&
               setDefault(QStringLiteral("Zebra_Linha"), why);
    }

    bool lpadmin(const QStringList& args, QString* why) {
        QStringList env;
        for (char** e = environ; *e; ++e)
            env.append(QString::fromLocal8Bit(*e));
        const QString out = QStringLiteral("log/lpadmin.out");
        const pid_t pid =
            spawn(QStringList{program(QStringLiteral("lpadmin"))} + args, env, m_dir.filePath(out), why);
        if (pid <= 0)
            return false;
        int status = 0;
        if (!waitForExit(pid, kCommandTimeoutMs, &status)) {
            kill(pid, SIGKILL);
            waitForExit(pid, kStopTimeoutMs, &status);
            return fail(why, QStringLiteral("lpadmin %1 did not finish").arg(args.join(u' ')));
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return fail(why, QStringLiteral("lpadmin %1: %2").arg(args.join(u' '), readText(out)));
        return true;
    }

    // The scheduler's errors and warnings, to explain a job that never arrived.
    QString errorLog() const { return readText(QStringLiteral("log/error_log")); }

    void stop() {
        if (m_cupsd > 0) {
            int status = 0;
            kill(m_cupsd, SIGTERM);
            if (!waitForExit(m_cupsd, kStopTimeoutMs, &status)) {
                kill(m_cupsd, SIGKILL);
                waitForExit(m_cupsd, kStopTimeoutMs, &status);
            }
            m_cupsd = 0;
        }
        for (const SavedVariable& v : m_savedEnv) {
            if (v.set)
                qputenv(v.name, v.value);
            else
                qunsetenv(v.name);
        }
        m_savedEnv.clear();
    }

private:
    static constexpr int kStartTimeoutMs = 15000;
    static constexpr int kStopTimeoutMs = 10000;
    static constexpr int kCommandTimeoutMs = 15000;

    struct SavedVariable {
        const char* name;
        QByteArray value;
        bool set;
    };

    static bool fail(QString* why, const QString& text) {
        if (why)
            *why = text;
        return false;
    }

    QString readText(const QString& name) const {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    // Starts `command` with `env`, its output (both streams) into the file `output`; 0 on failure.
    static pid_t spawn(const QStringList& command, const QStringList& env, const QString& output,
                       QString* why) {
        std::vector<QByteArray> storage;
        for (const QString& s : command + env)
            storage.push_back(s.toLocal8Bit());
        std::vector<char*> argv;
        std::vector<char*> envp;
        for (size_t i = 0; i < storage.size(); ++i)
            (i < size_t(command.size()) ? argv : envp).push_back(storage[i].data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const QByteArray out = QFile::encodeName(output);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            fail(why, QStringLiteral("cannot start %1: %2")
                          .arg(command.first(), QString::fromLocal8Bit(strerror(error))));
            return 0;
        }
        return pid;
    }

    // Waits at most `timeoutMs` for the child `pid` to end; true, with its status, when it did.
    static bool waitForExit(pid_t pid, int timeoutMs, int* status) {
        const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd >= 0) {
            pollfd ended{pidfd, POLLIN, 0};
            poll(&ended, 1, timeoutMs);
            close(pidfd);
            return waitpid(pid, status, WNOHANG) == pid;
        }
        // A kernel without process descriptors: look every few milliseconds.
        QElapsedTimer clock;
        clock.start();
        while (waitpid(pid, status, WNOHANG) != pid) {
            if (clock.elapsed() >= timeoutMs)
                return false;
            poll(nullptr, 0, 5);
        }
        return true;
    }

    bool writeFile(const QString& name, const QString& text) {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size();
    }

    QTemporaryDir m_dir;
    pid_t m_cupsd = 0;
    QList<SavedVariable> m_savedEnv;
};
