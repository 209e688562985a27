#pragma once

class QObject;

// A link's device objects live on the main thread, where their events come; the reading thread
// reaches them only through these.
namespace devicethread {

// Runs a slot of `device` on its own thread: at once when already there, queued otherwise. By
// name, not as a functor: nothing crosses but the call itself.
void call(QObject* device, const char* method);
// Frees `device` on its own thread.
void release(QObject* device);

} // namespace devicethread
