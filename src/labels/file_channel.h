#pragma once

#include "printer_channel.h"

#include <QFile>

// A printer port that is a device or file path (/dev/usb/lp0, a shared folder, a plain file): an
// existing file is overwritten; bytes go out unbuffered, so a device that refuses them fails the write.
class FileChannel : public PrinterChannel {
public:
    explicit FileChannel(const QString& path);
    bool open() override;
    bool write(const QByteArray& bytes) override;
    bool close() override;

private:
    QFile m_file;
};
