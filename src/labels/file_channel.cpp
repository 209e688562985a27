#include "file_channel.h"

FileChannel::FileChannel(const QString& path) : m_file(path) {}

bool FileChannel::open() {
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

bool FileChannel::write(const QByteArray& bytes) {
    return m_file.write(bytes) == bytes.size();
}

bool FileChannel::close() {
    if (!m_file.isOpen())
        return false;
    m_file.unsetError();
    m_file.close();
    return m_file.error() == QFileDevice::NoError;
}
