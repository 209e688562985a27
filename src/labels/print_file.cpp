#include "print_file.h"

#include "windows1252.h"

#include <QDir>
#include <QFileInfo>

QString quotedPath(const QString& path) {
    return u'"' + path + u'"';
}

QString PrintFile::defaultFolder() {
    // Qt gives no temporary folder when TMPDIR names one that does not exist.
    const QString temp = QDir::tempPath();
    return (temp.isEmpty() ? QStringLiteral("/tmp") : temp) + QStringLiteral("/VELDA/");
}

PrintFile::PrintFile(const QString& boxNumber, const Clock& clock, const QString& folder) {
    const QString dir = folder.isEmpty() ? defaultFolder() : folder;
    if (!QDir().mkpath(dir))
        throw PrinterError(QStringLiteral("Problemas ao criar a pasta dos arquivos de impressão ") +
                           quotedPath(dir) + u'!');
    const QString base = dir + QStringLiteral("etiqueta_") + boxNumber;
    QString name = base;
    for (int renamings = 0;; ++renamings) {
        m_file.setFileName(name);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_path = name;
            return;
        }
        if (!QFileInfo::exists(name))
            throw PrinterError(QStringLiteral("Problemas ao criar o arquivo de impressão ") +
                               quotedPath(name) + u'!');
        if (renamings == kMaxRenamings)
            throw PrinterError(QStringLiteral("O arquivo de impressão ") + quotedPath(name) +
                               QStringLiteral(" já existe!"));
        const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
        name = base + now.toString(QStringLiteral("ddMMyy_HH_mm_ss"));
    }
}

PrintFile::~PrintFile() {
    remove();
}

void PrintFile::fail(const QString& what) {
    throw PrinterError(what + QStringLiteral(" o arquivo de impressão ") + quotedPath(m_path) + u'!');
}

void PrintFile::writeLine(const QString& line) {
    const QByteArray bytes = toWindows1252(line) + "\r\n";
    if (!m_file.isOpen() || m_file.write(bytes) != bytes.size())
        fail(QStringLiteral("Problemas ao gravar"));
}

void PrintFile::close() {
    if (!m_file.isOpen())
        return;
    m_file.unsetError();
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Problemas ao gravar"));
}

void PrintFile::remove() {
    if (m_file.isOpen())
        m_file.close();
    if (!m_path.isEmpty() && QFileInfo::exists(m_path))
        QFile::remove(m_path);
}

std::optional<QByteArray> readPrintFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray content;
    char buffer[16 * 1024];
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return content;
        content.append(buffer, n);
    }
}
