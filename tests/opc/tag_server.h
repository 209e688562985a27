/*
 * Runs the server script as a child process for the length of a test. start() launches it with the
 * test's options and blocks until the script prints its port; from then on url() gives the
 * address. When start() returns false, failure() holds the reason.
 */
#pragma once

// The node-opcua tag server of tools/opc_server as a process beside a test (OPC_TEST_SERVER names
// its script); scripts/setup.sh installs the package.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

// A tag server process; `start` waits for its ready line, with a bound.
class TagServer {
public:
    ~TagServer() { stop(); }

    bool start(const QStringList& options) {
        // section drops the script's file name: "/a/server.js" gives "/a", where node_modules is
        // looked for.
        if (!QFileInfo::exists(QStringLiteral(OPC_TEST_SERVER).section('/', 0, -2) +
                               "/node_modules/node-opcua")) {
            m_failure = "node-opcua is missing: run scripts/setup.sh";
            return false;
        }
        m_process.setProgram("node");
        m_process.setArguments(QStringList{OPC_TEST_SERVER} + options);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        QElapsedTimer waited;
        waited.start();
        // Waits in steps of a second up to 60, and stops early if the process has ended.
        while (waited.elapsed() < 60000 && m_process.state() != QProcess::NotRunning) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(1000))
                continue;
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("READY ")) {
                    // "READY 4840" gives 4840.
                    m_port = line.mid(6).toInt();
                    return true;
                }
            }
        }
        m_failure = "the tag server did not start: " + m_process.readAllStandardError();
        return false;
    }

    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            // Ends the process at once, without an orderly shutdown towards its clients.
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QByteArray url() const { return "opc.tcp://127.0.0.1:" + QByteArray::number(m_port); }
    const QByteArray& failure() const { return m_failure; }

private:
    QProcess m_process;
    int m_port = 0;
    QByteArray m_failure;
};
