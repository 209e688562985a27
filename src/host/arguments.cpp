#include "arguments.h"

Arguments::Arguments(const QStringList& args, const QStringList& valued, const QStringList& flags) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (valued.contains(a)) {
            if (i + 1 >= args.size())
                throw UsageError(QStringLiteral("a opção %1 precisa de um valor").arg(a));
            m_options.append({a, args[++i]});
        } else if (flags.contains(a)) {
            m_options.append({a, QString()});
        } else {
            throw UsageError(QStringLiteral("opção desconhecida: %1").arg(a));
        }
    }
}

bool Arguments::has(const QString& option) const {
    for (const auto& o : m_options)
        if (o.first == option)
            return true;
    return false;
}

QString Arguments::value(const QString& option, const QString& fallback) const {
    QString found = fallback;
    for (const auto& o : m_options)
        if (o.first == option)
            found = o.second;
    return found;
}

QString Arguments::required(const QString& option) const {
    if (!has(option) || value(option).isEmpty())
        throw UsageError(QStringLiteral("falta a opção %1").arg(option));
    return value(option);
}

QStringList Arguments::values(const QString& option) const {
    QStringList found;
    for (const auto& o : m_options)
        if (o.first == option)
            found << o.second;
    return found;
}

QString Arguments::user() const {
    QString login = value(QStringLiteral("--user"));
    if (login.isEmpty())
        login = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME", QStringLiteral("STATION")));
    return login.toUpper();
}
