#pragma once

#include "printer_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <functional>
#include <optional>

// A path as the operator's messages show it: between double quotes.
QString quotedPath(const QString& path);

// The print file of a field-built label in line mode: one label in a text file of the temporary
// folder, in the ANSI code page (Windows-1252) with CR LF line ends, deleted once it was sent.
//
// Its name is <folder>etiqueta_<box number>. While that name is taken (a job of the same box still
// running alongside, or a file left behind), the name becomes <folder>etiqueta_<box number><local
// time ddMMyy_HH_mm_ss> and the check repeats; when the 11th such renaming still finds the name taken
// the label fails. The file is created as the name is chosen, so two jobs never share a name.
// Used on one thread.
class PrintFile {
public:
    using Clock = std::function<QDateTime()>;
    static constexpr int kMaxRenamings = 11;

    // Creates the folder (with its parents) and the empty file. `clock` gives the local time of the
    // renamings (the system's clock when empty); `folder` ends with a separator (defaultFolder()
    // when empty). Throws PrinterError when the folder or the file cannot be made or the renamings
    // are used up.
    explicit PrintFile(const QString& boxNumber, const Clock& clock = {}, const QString& folder = {});
    // Deletes the file when it still exists.
    ~PrintFile();
    PrintFile(const PrintFile&) = delete;
    PrintFile& operator=(const PrintFile&) = delete;

    // QDir::tempPath() + "/VELDA/".
    static QString defaultFolder();

    const QString& path() const { return m_path; }

    // Appends one line and its CR LF. Throws PrinterError when it cannot be written.
    void writeLine(const QString& line);
    // Ends the writing; throws PrinterError when what was written did not reach the file.
    void close();
    // Deletes the file when it exists (closing it first).
    void remove();

private:
    [[noreturn]] void fail(const QString& what);

    QString m_path;
    QFile m_file;
};

// The whole content of a print file, or nothing when any part of it cannot be read.
std::optional<QByteArray> readPrintFile(const QString& fileName);
