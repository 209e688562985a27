/*
 * Runs translated Oracle SQL on a connection that is made when a statement first needs one. A
 * statement takes the session's recursive mutex, gets an engine from ensureConnected and runs
 * through onEngine, which lets go of an engine whose connection broke. New engines go in through
 * useEngine and leave through dropEngine, so clock offset, target and counters carry over. m_depth
 * counts open units; m_unitLost blocks further work until the units cut off by a broken connection
 * have been rolled back, innermost first.
 */
#include "session.h"

#include "database_error.h"
#include "oracle_dialect.h"
#include "postgres_engine.h"
#include "sqlite_engine.h"
#include "sqlite_util.h"

#include <QRegularExpression>
#include <mutex>

namespace {

// A standard mutex rather than Qt's, here and wherever threads meet: the thread checker run in CI
// sees its hand-offs.
std::mutex registryMutex;
// Built on first use, so a session that is itself a global can register during static
// initialisation. Keys are upper-cased names; the map does not own the sessions.
QHash<QString, Session*>& registry() {
    static QHash<QString, Session*> sessions;
    return sessions;
}

} // namespace

// The result has one slot per parameter, in the step's order, so a name used twice gets its value
// twice. If two binds share a name, the first wins; a slot without a match keeps an invalid
// QVariant.
QVector<QVariant> parameterValues(const dialect::Step& step, const QVector<Bind>& binds) {
    QVector<QVariant> values(step.parameters.size());
    for (int i = 0; i < step.parameters.size(); ++i) {
        for (const Bind& b : binds) {
            if (b.name.compare(step.parameters[i], Qt::CaseInsensitive) == 0) {
                values[i] = b.value;
                break;
            }
        }
    }
    return values;
}

QString statementForMessage(const QString& sql) {
    // Collapsing white space first lets the search find the two words even when a line break or
    // several spaces part them.
    QString text = sql.simplified();
    const int at = text.indexOf(QStringLiteral("IDENTIFIED BY"), 0, Qt::CaseInsensitive);
    // 13 is the length of IDENTIFIED BY. Everything after it is dropped, not just the next word,
    // and this comes before the cut to 300 characters.
    if (at >= 0)
        text = text.left(at + 13) + QStringLiteral(" ***");
    if (text.size() > 300)
        text = text.left(300) + QStringLiteral("...");
    return text;
}

// --- Life cycle and registry ----------------------------------------------------------------------

Session::Session(const QString& databaseName) : m_databaseName(databaseName) {
    // A second session with the same name takes over the entry, and find then returns the newer
    // one.
    std::lock_guard lock(registryMutex);
    registry().insert(databaseName.toUpper(), this);
}

Session::~Session() {
    close();
    std::lock_guard lock(registryMutex);
    auto it = registry().find(m_databaseName.toUpper());
    // The entry may by now belong to a later session of the same name, which must stay registered.
    if (it != registry().end() && it.value() == this)
        registry().erase(it);
}

Session* Session::find(const QString& databaseName) {
    // Every query asks on every run: the few names are compared as they stand, without an upper-
    // cased copy.
    std::lock_guard lock(registryMutex);
    for (auto it = registry().cbegin(); it != registry().cend(); ++it)
        if (it.key().compare(databaseName, Qt::CaseInsensitive) == 0)
            return it.value();
    return nullptr;
}

QStringList Session::params() const {
    return m_params;
}

// The list is read when the session logs in, so a change under a live engine would not reach its
// connection.
void Session::setParams(const QStringList& lines) {
    if (m_engine)
        throw DatabaseError(
            DatabaseError::Category::Other,
            QStringLiteral("a lista de parâmetros só pode ser trocada com a sessão desconectada"));
    m_params = lines;
}

QString Session::param(const QString& name) const {
    // With the equals sign in the prefix, USER does not match a line for USER NAME. The first
    // matching line wins, and its value may itself hold an equals sign: A=b=c gives b=c.
    const QString prefix = name + u'=';
    for (const QString& line : m_params)
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    return QString();
}

// An engine that is not SQLite counts as owned; without an engine the cast gives nullptr and the
// answer is false.
bool Session::ownsConnection() const {
    const auto* sqlite = dynamic_cast<const SqliteEngine*>(m_engine.get());
    return m_engine && (!sqlite || sqlite->ownsConnection());
}

sqlite3* Session::handle() const {
    const auto* sqlite = dynamic_cast<const SqliteEngine*>(m_engine.get());
    return sqlite ? sqlite->handle() : nullptr;
}

void Session::setClockOffsetDays(double days) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Kept here as well as in the engine, so that useEngine can hand it to the next one.
    m_clockOffsetDays = days;
    if (m_engine)
        m_engine->setClockOffsetDays(days);
}

// Takes an engine that is already built: if its constructor throws, this is not reached and the
// session's state stays as it was. The target is read before the move empties the pointer, and it
// keeps its last value after a close.
void Session::useEngine(std::unique_ptr<SessionEngine> engine) {
    engine->setClockOffsetDays(m_clockOffsetDays);
    m_target = engine->target();
    dropEngine();
    m_engine = std::move(engine);
}

void Session::dropEngine() {
    if (!m_engine)
        return;
    // The counters go away with the engine, so they are added up before the reset.
    m_earlierEngines += m_engine->counters();
    m_engine.reset();
}

EngineCounters Session::counters() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    EngineCounters all = m_earlierEngines;
    if (m_engine)
        all += m_engine->counters();
    return all;
}

void Session::open(const QString& path, const QString& user, connection::OpenMode mode) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The old connection is let go first; if the new one fails to open, the session is left
    // disconnected.
    close();
    useEngine(std::make_unique<SqliteEngine>(path, user, mode));
}

void Session::adopt(sqlite3* handle) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    close();
    useEngine(std::make_unique<SqliteEngine>(handle));
}

bool Session::isServerConnection(const QString& database) {
    // The key must open the text, after optional spaces: "host=db1 dbname=x" is a server, while a
    // path that has "host=" further on is a file.
    static const QRegularExpression keyValue(QStringLiteral("^\\s*(host|hostaddr|dbname|service)\\s*="));
    return database.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive) ||
           database.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive) ||
           database.contains(keyValue);
}

void Session::openServer(const QString& connectionText, const QString& user) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // close() clears m_serverText, so it has to come before the new text is stored. The text is
    // stored before the attempt, so that a failed first attempt can be repeated by a later
    // statement. A wait left from earlier failures does not hold back an explicit call.
    close();
    m_backOff = std::chrono::seconds(0);
    m_serverText = connectionText;
    m_serverUser = user;
    connectToServer(connectionText, user);
}

void Session::connectToServer(const QString& connectionText, const QString& user) {
    const auto now = std::chrono::steady_clock::now();
    // Within the wait the call fails at once, without trying the server, so statements do not each
    // sit through a connection attempt. The cast drops fractions, hence the + 1: with 3.2 s left
    // the message says 4.
    if (m_backOff.count() > 0 && now < m_nextAttempt)
        throw DatabaseError(
            DatabaseError::Category::Connection,
            QStringLiteral("sem conexão com o servidor PostgreSQL %1; nova tentativa em %2 s")
                .arg(PostgresEngine::describe(connectionText))
                .arg(std::chrono::duration_cast<std::chrono::seconds>(m_nextAttempt - now).count() + 1));
    try {
        useEngine(std::make_unique<PostgresEngine>(connectionText, user));
        m_backOff = std::chrono::seconds(0);
    } catch (const DatabaseError&) {
        // Successive failures give waits of 1, 2, 4, 8 and then 10 s. The wait counts from the
        // start of the attempt, so a slow failure uses up part of it.
        m_backOff = std::min(std::max(m_backOff * 2, std::chrono::seconds(1)), std::chrono::seconds(10));
        m_nextAttempt = now + m_backOff;
        throw;
    }
}

// The caller must hold m_mutex. Work that fails on a live connection leaves engine and unit as
// they are; only a lost connection changes the session's state.
template <typename Work> auto Session::onEngine(Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const DatabaseError&) {
        if (m_engine && m_engine->connectionLost()) {
            dropEngine();
            // A unit in progress is gone with the connection: until it is rolled back, nothing
            // runs on a new connection in its place, and it cannot be committed.
            m_unitLost = m_depth > 0;
        }
        throw;
    }
}

void Session::executeNative(const QString& sql) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ensureConnected();
    if (auto* server = dynamic_cast<PostgresEngine*>(m_engine.get()))
        server->executeScript(sql);
    else
        sqlite::exec(handle(), sql.toUtf8().constData());
}

void Session::close() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    dropEngine();
    m_serverText.clear();
    // Open units are forgotten, not committed; a later commit or rollback finds depth 0 and does
    // nothing.
    m_depth = 0;
    m_unitLost = false;
}

void Session::connect() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ensureConnected();
}

DatabaseError Session::unitLostError() const {
    return DatabaseError(DatabaseError::Category::Connection,
                         QStringLiteral("a conexão com o banco caiu no meio da unidade de trabalho, que foi "
                                        "desfeita"));
}

void Session::ensureConnected() {
    // Checked before anything else: a new connection here would run the rest of a unit whose first
    // half is gone.
    if (m_unitLost)
        throw unitLostError();
    if (m_engine)
        return;
    // Text given to openServer goes before the parameter list, and afterConnect does not run on
    // this path.
    if (!m_serverText.isEmpty()) {
        connectToServer(m_serverText, m_serverUser);
        return;
    }
    const QString path = param(QStringLiteral("SERVER NAME"));
    if (path.isEmpty())
        throw DatabaseError(
            DatabaseError::Category::Connection,
            QStringLiteral("sessão %1 sem conexão: nenhum banco de dados configurado").arg(m_databaseName));
    const QString user = param(QStringLiteral("USER NAME"));
    if (isServerConnection(path))
        connectToServer(path, user); // after a broken connection, again from the parameters and set-up
    else
        useEngine(std::make_unique<SqliteEngine>(path, user, connection::OpenMode::ExistingOnly));
    // The engine is already in place, so statements that the callback runs on this session pass
    // straight through ensureConnected instead of logging in again.
    if (afterConnect)
        afterConnect(*this);
}

// --- Statements -----------------------------------------------------------------------------------

ResultSet Session::run(const QString& oracleSql, const QVector<Bind>& binds) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ensureConnected();
    const auto translation = dialect::translate(oracleSql, m_engine->target());
    return run(*translation, oracleSql, binds);
}

ResultSet Session::run(const dialect::Translation& translation, const QString& oracleSql,
                       const QVector<Bind>& binds) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ensureConnected();
    // A kept translation may have been made for another engine, as when the session has since
    // moved from SQLite to PostgreSQL. The text is then translated again for the current target.
    if (translation.target != m_engine->target())
        return run(*dialect::translate(oracleSql, m_engine->target()), oracleSql, binds);
    if (!translation.isBlock)
        return onEngine([&] { return m_engine->runStep(translation.steps.first(), binds, oracleSql); });
    // A block returns no rows; it tells how many rows its statements changed.
    Transaction unit(*this);
    ResultSet block;
    for (const dialect::Step& step : translation.steps)
        block.rowsAffected +=
            onEngine([&] { return m_engine->runStep(step, binds, oracleSql); }).rowsAffected;
    unit.commit();
    return block;
}

// --- Units of work --------------------------------------------------------------------------------

void Session::begin() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ensureConnected();
    // A host that already runs a transaction on its connection gets a savepoint inside it.
    onEngine([&] {
        // On a connection of its own the first unit is a real transaction and the second is
        // savepoint unit_2. Inside a host's transaction the first is already savepoint unit_1, and
        // m_nestedOnly keeps commit and rollback from ending the host's transaction.
        if (m_depth == 0 && !m_engine->inOuterTransaction()) {
            m_engine->begin();
            m_depth = 1;
            m_nestedOnly = false;
            return;
        }
        if (m_depth == 0)
            m_nestedOnly = true;
        ++m_depth;
        m_engine->execute(QStringLiteral("SAVEPOINT unit_%1").arg(m_depth));
    });
}

void Session::commit() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_depth == 0)
        return;
    if (m_unitLost)
        throw unitLostError();
    onEngine([&] {
        if (m_depth == 1 && !m_nestedOnly)
            m_engine->execute(QStringLiteral("COMMIT"));
        else
            m_engine->execute(QStringLiteral("RELEASE SAVEPOINT unit_%1").arg(m_depth));
    });
    // Reached only when the engine accepted the statement. After a failed commit the unit still
    // counts as open, so the rollback that follows finds it.
    --m_depth;
}

void Session::rollback() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_depth == 0)
        return;
    if (m_unitLost || !m_engine) {
        // Nothing to undo on the server: the unit went with the connection.
        m_unitLost = --m_depth > 0 && m_unitLost;
        return;
    }
    if (m_depth == 1 && !m_nestedOnly) {
        m_engine->rollbackQuietly(QStringLiteral("ROLLBACK"));
    } else {
        // Rolling back to a savepoint undoes its work but leaves the savepoint in place; the
        // release removes it, so the name can be used again at this depth.
        m_engine->rollbackQuietly(QStringLiteral("ROLLBACK TO SAVEPOINT unit_%1").arg(m_depth));
        m_engine->rollbackQuietly(QStringLiteral("RELEASE SAVEPOINT unit_%1").arg(m_depth));
    }
    --m_depth;
}

// The lock is taken before begin() and, as a member, released after the destructor's body, so the
// rollback still runs under it.
Transaction::Transaction(Session& session) : m_session(session), m_lock(session.mutex()) {
    m_session.begin();
}

Transaction::~Transaction() {
    if (!m_done)
        m_session.rollback();
}

void Transaction::commit() {
    m_session.commit();
    // Set only once the commit succeeded; if it throws, the destructor rolls the unit back.
    m_done = true;
}
