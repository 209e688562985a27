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

// The state shared with the jobs' threads.
struct Shared {
    std::mutex mutex;
    std::condition_variable shown;
    std::deque<std::shared_ptr<Pending>> queue;
    Messenger* messenger = nullptr; // lives on the main thread
    Show showBox;
};

Shared& shared() {
    static Shared state;
    return state;
}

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
                std::lock_guard lock(shared().mutex);
                if (shared().queue.empty())
                    return;
                next = shared().queue.front();
                shared().queue.pop_front();
                show = shared().showBox;
            }
            const QString text = QString::fromStdU16String(next->text);
            if (show)
                show(text, next->fontSize, next->sound);
            else
                printInstead(text);
            {
                std::lock_guard lock(shared().mutex);
                next->done = true;
            }
            shared().shown.notify_all();
        }
    }
};

} // namespace

void install(Show show) {
    std::lock_guard lock(shared().mutex);
    shared().showBox = std::move(show);
    if (!shared().messenger)
        shared().messenger = new Messenger;
}

void uninstall() {
    Messenger* gone = nullptr;
    {
        std::lock_guard lock(shared().mutex);
        shared().showBox = nullptr;
        gone = shared().messenger;
        shared().messenger = nullptr;
        for (const auto& pending : shared().queue) {
            printInstead(QString::fromStdU16String(pending->text));
            pending->done = true;
        }
        shared().queue.clear();
    }
    shared().shown.notify_all();
    delete gone;
}

namespace {

// Queues the message for the main thread; nothing when there is no box to show it in (it is
// printed instead).
std::shared_ptr<Pending> post(const QString& text, int fontSize, bool playSound) {
    auto pending = std::make_shared<Pending>();
    pending->text = text.toStdU16String();
    pending->fontSize = fontSize;
    pending->sound = playSound;
    std::lock_guard lock(shared().mutex);
    if (!shared().messenger || !shared().showBox) {
        printInstead(text);
        return nullptr;
    }
    shared().queue.push_back(pending);
    // Queued even from the main thread, so that a message never opens inside another's handler.
    QMetaObject::invokeMethod(shared().messenger, "showPending", Qt::QueuedConnection);
    return pending;
}

} // namespace

void show(const QString& text, int fontSize, bool playSound) {
    post(text, fontSize, playSound);
}

void showAndWait(const QString& text, int fontSize, bool playSound) {
    const bool onMainThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    const std::shared_ptr<Pending> pending = post(text, fontSize, playSound);
    if (!pending)
        return;
    if (onMainThread) {
        // The main thread waits by running its events until the box was closed.
        while (true) {
            {
                std::lock_guard lock(shared().mutex);
                if (pending->done)
                    return;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    std::unique_lock lock(shared().mutex);
    shared().shown.wait(lock, [&] { return pending->done; });
}

} // namespace labelmessages

#include "label_messages.moc"
