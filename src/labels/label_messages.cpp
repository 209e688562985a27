#include "label_messages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTextStream>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace labelmessages {
namespace {

// A message on its way to the main thread. Its text crosses as a plain string: nothing of Qt's
// shared data is handed from one thread to the other.
struct Pending {
    std::u16string text;
    int fontSize = 0;
    bool sound = false;
    bool done = false;
};

class Messenger;

std::mutex mutex;
std::condition_variable shown;
std::deque<std::shared_ptr<Pending>> queue;
Messenger* messenger = nullptr; // lives on the main thread
Show showBox;

void printInstead(const QString& text) {
    QTextStream(stderr) << "Mensagem: " << text << '\n';
}

class Messenger : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void showPending() {
        for (;;) {
            std::shared_ptr<Pending> next;
            Show show;
            {
                std::lock_guard lock(mutex);
                if (queue.empty())
                    return;
                next = queue.front();
                queue.pop_front();
                show = showBox;
            }
            const QString text = QString::fromStdU16String(next->text);
            if (show)
                show(text, next->fontSize, next->sound);
            else
                printInstead(text);
            {
                std::lock_guard lock(mutex);
                next->done = true;
            }
            shown.notify_all();
        }
    }
};

} // namespace

void install(Show show) {
    std::lock_guard lock(mutex);
    showBox = std::move(show);
    if (!messenger)
        messenger = new Messenger;
}

void uninstall() {
    Messenger* gone = nullptr;
    {
        std::lock_guard lock(mutex);
        showBox = nullptr;
        gone = messenger;
        messenger = nullptr;
        for (const auto& pending : queue) {
            printInstead(QString::fromStdU16String(pending->text));
            pending->done = true;
        }
        queue.clear();
    }
    shown.notify_all();
    delete gone;
}

void showAndWait(const QString& text, int fontSize, bool playSound) {
    const bool onMainThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    auto pending = std::make_shared<Pending>();
    pending->text = text.toStdU16String();
    pending->fontSize = fontSize;
    pending->sound = playSound;
    Messenger* target = nullptr;
    {
        std::lock_guard lock(mutex);
        if (!messenger || !showBox) {
            printInstead(text);
            return;
        }
        queue.push_back(pending);
        target = messenger;
        // Queued even from the main thread, so that a message never opens inside another's handler.
        QMetaObject::invokeMethod(target, "showPending", Qt::QueuedConnection);
    }
    if (onMainThread) {
        // The main thread waits by running its events until the box was closed.
        while (true) {
            {
                std::lock_guard lock(mutex);
                if (pending->done)
                    return;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    std::unique_lock lock(mutex);
    shown.wait(lock, [&] { return pending->done; });
}

} // namespace labelmessages

#include "label_messages.moc"
