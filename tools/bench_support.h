#pragma once

// What the benchmarks share: how a size is written and where their databases are built.
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

// 10000 as "10k", 1000000 as "1M".
inline QString sizeName(qint64 n) {
    if (n >= 1000000 && n % 1000000 == 0)
        return QStringLiteral("%1M").arg(n / 1000000);
    if (n >= 1000 && n % 1000 == 0)
        return QStringLiteral("%1k").arg(n / 1000);
    return QString::number(n);
}

// The folder the databases are built in: `folder` (created when missing), or a new temporary one
// that goes away afterwards unless `keep`. Empty (after saying why) when it cannot be had.
inline QString benchmarkFolder(QString folder, bool keep, const QString& name,
                               std::optional<QTemporaryDir>& temporary) {
    if (folder.isEmpty()) {
        temporary.emplace(QDir(QDir::tempPath()).filePath(name + QStringLiteral("-XXXXXX")));
        if (!temporary->isValid()) {
            std::fprintf(stderr, "cannot create a temporary folder under %s\n", qPrintable(QDir::tempPath()));
            return QString();
        }
        temporary->setAutoRemove(!keep);
        return temporary->path();
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return QString();
    }
    return folder;
}
