#include "module_commands.h"

#include "arguments.h"
#include "plant_session.h"
#include "connection.h"
#include "database_error.h"
#include "host_database.h"
#include "module_settings.h"
#include "session.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTextStream>
#include <dlfcn.h>
#include <optional>
#include <sqlite3.h>

namespace {

// The module, loaded from the program's own folder with its symbols kept to itself.
class LoadedModule {
public:
    LoadedModule() {
        const QString path =
            QDir(QCoreApplication::applicationDirPath()).filePath("libproducao_automatica.so");
        m_handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            throw UsageError(QStringLiteral("não foi possível carregar o módulo %1: %2")
                                 .arg(path, QString::fromLocal8Bit(dlerror())));
        resolve(DBSync, "DBSync");
        resolve(DBSyncServer, "DBSyncServer");
        resolve(Ex_F_ProducaoAutomatizada, "Ex_F_ProducaoAutomatizada");
        resolve(LibExit, "LibExit");
        resolve(RunStationHeadless, "RunStationHeadless");
        resolve(LastErrorMessage, "LastErrorMessage");
        resolve(OpenSearchDialog, "OpenSearchDialog");
    }
    ~LoadedModule() {
        if (m_handle)
            dlclose(m_handle);
    }

    // The message of the export that just ran, empty when it went well.
    QString lastError() const { return QString::fromUtf8(LastErrorMessage()); }

    void (*DBSync)(int32_t, void*, int32_t) = nullptr;
    void (*DBSyncServer)(const char*, const char*, int32_t, int32_t) = nullptr;
    void (*Ex_F_ProducaoAutomatizada)(int32_t, uint8_t) = nullptr;
    void (*LibExit)() = nullptr;
    int (*RunStationHeadless)(int32_t) = nullptr;
    const char* (*LastErrorMessage)() = nullptr;
    const char* (*OpenSearchDialog)(const char*, uint8_t, const char*) = nullptr;

private:
    template <typename F> void resolve(F& function, const char* name) {
        function = reinterpret_cast<F>(dlsym(m_handle, name));
        if (!function)
            throw UsageError(QStringLiteral("o módulo não exporta %1").arg(QLatin1String(name)));
    }
    void* m_handle = nullptr;
};

// The host's own connection, with its parameters written where DBSync reads them.
struct HostConnection {
    connection::Context context;
    sqlite3* db = nullptr;

    HostConnection(const QString& path, const QString& user, const QString& language) {
        const ModuleSettings settings = hostSettings();
        context.clockOffsetDays = settings.serverClockOffsetHours / 24.0;
        db = connection::open(path, user, connection::OpenMode::ExistingOnly, &context);
        try {
            if (hostdb::bringSchemaUpToDate(db, path))
                QTextStream(stderr) << "station: banco " << path << " atualizado para a versão de esquema "
                                    << hostdb::kSchemaVersion << '\n';
            connection::setCurrentCompany(db, settings.defaultCompany);
            const QList<QPair<QString, QString>> params = {
                {QStringLiteral("USER NAME"), user},
                {QStringLiteral("LANGUAGE"), language},
                {QStringLiteral("DEFAULT COMPANY"), QString::number(settings.defaultCompany)}};
            connection::writeHostSessionParams(db, params);
        } catch (...) {
            connection::release(&context);
            sqlite3_close_v2(db);
            throw;
        }
    }
    ~HostConnection() {
        connection::release(&context);
        sqlite3_close_v2(db);
    }
};

// A plant's server: the module connects by itself from the connection text (see DBSyncServer).
bool onServer(const Arguments& options) {
    return Session::isServerConnection(options.database());
}

struct StartUp {
    const Arguments& options;
    std::optional<HostConnection> connection; // a database file
    LoadedModule module;

    StartUp(const Arguments& o, const QString& language) : options(o) {
        const QString database = o.database();
        if (onServer(o)) {
            const ModuleSettings settings = hostSettings();
            module.DBSyncServer(database.toUtf8().constData(), o.user().toUtf8().constData(),
                                language.toInt(), int(settings.defaultCompany));
        } else {
            connection.emplace(database, o.user(), language);
            module.DBSync(0, connection->db, 0);
        }
        const QString failure = module.lastError();
        if (!failure.isEmpty()) {
            module.LibExit();
            throw DatabaseError(DatabaseError::Category::Other, failure);
        }
    }
};

} // namespace

int runOpenCommand(const QStringList& args) {
    const Arguments options(QStringLiteral("open"), args);
    StartUp start(options, options.value(QStringLiteral("--language"), QStringLiteral("1")));
    const bool modeless = options.has(QStringLiteral("--modeless"));
    start.module.Ex_F_ProducaoAutomatizada(0, modeless ? 0 : 1);
    QString failure = start.module.lastError();
    int status = failure.isEmpty() ? 0 : 1;
    if (modeless && failure.isEmpty())
        status = QCoreApplication::exec();
    start.module.LibExit();
    if (failure.isEmpty())
        failure = start.module.lastError();
    if (!failure.isEmpty())
        throw DatabaseError(DatabaseError::Category::Other, failure);
    return status;
}

int runRunCommand(const QStringList& args) {
    const Arguments options(QStringLiteral("run"), args);
    bool ok = false;
    const int line = options.required(QStringLiteral("--line")).toInt(&ok);
    if (!ok)
        throw UsageError(QStringLiteral("--line espera o número da linha de produção"));
    StartUp start(options, QStringLiteral("1"));
    const int status = start.module.RunStationHeadless(line);
    const QString failure = start.module.lastError();
    start.module.LibExit();
    if (!failure.isEmpty()) {
        QTextStream(stderr) << "station: " << failure << '\n';
        return status == 0 ? 1 : status;
    }
    return status;
}

int runSearchCommand(const QStringList& args) {
    const Arguments options(QStringLiteral("search"), args);
    const QString sql = options.required(QStringLiteral("--sql"));
    StartUp start(options, QStringLiteral("1"));
    const QByteArray find = options.value(QStringLiteral("--find")).toUtf8();
    const char* chosen = start.module.OpenSearchDialog(
        sql.toUtf8().constData(), options.has(QStringLiteral("--multi")) ? 1 : 0,
        options.has(QStringLiteral("--find")) ? find.constData() : nullptr);
    const QString values = chosen ? QString::fromUtf8(chosen) : QString();
    const QString failure = start.module.lastError();
    start.module.LibExit();
    if (!failure.isEmpty())
        throw DatabaseError(DatabaseError::Category::Other, failure);
    if (!chosen) {
        if (QGuiApplication::platformName() == u"offscreen")
            QTextStream(stderr) << "station: nada escolhido: sem tela, uma pesquisa que não termina em uma "
                                   "única linha é cancelada; refine o texto de --find\n";
        return 1;
    }
    QTextStream out(stdout);
    if (!values.isEmpty()) // several rows ticked, or none
        for (const QString& value : values.split(u'\n'))
            out << value << '\n';
    return 0;
}
