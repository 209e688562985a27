#include "application_errors.h"

#include "database_error.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextStream>
#include <QWidget>

namespace apperrors {
namespace {

Handler& installed() {
    static Handler handler;
    return handler;
}

bool& headlessFlag() {
    static bool flag = false;
    return flag;
}

void plainMessage(QObject* sender, const QString& message) {
    if (headless()) {
        printLine(QStringLiteral("Erro: ") + message);
        return;
    }
    QMessageBox::critical(qobject_cast<QWidget*>(sender), QStringLiteral("Erro"), message);
}

} // namespace

void setHandler(Handler handler) {
    installed() = std::move(handler);
}

void clearHandler() {
    installed() = nullptr;
}

void setHeadless(bool headless) {
    headlessFlag() = headless;
}

bool headless() {
    return headlessFlag();
}

QString messageOf(const std::exception& error) {
    if (const auto* database = dynamic_cast<const DatabaseError*>(&error))
        return database->message();
    return QString::fromUtf8(error.what());
}

void report(QObject* sender, const QString& message) {
    const Handler handler = installed(); // a copy: the handler may be replaced while it runs
    if (!handler) {
        plainMessage(sender, message);
        return;
    }
    try {
        handler(sender, message);
    } catch (const std::exception& failure) {
        // The handler could not show the error (its translation failed): the raw message still
        // reaches the operator.
        plainMessage(sender, message + QStringLiteral("\n\n") + messageOf(failure));
    }
}

void printLine(const QString& text) {
    QTextStream out(stdout);
    out << text << '\n';
    out.flush();
}

} // namespace apperrors
