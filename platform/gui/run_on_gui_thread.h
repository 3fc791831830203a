#pragma once
// Work that must run on the GUI thread (a modal box, a dialog) asked for from
// any thread. On the GUI thread, or without an application object, it runs
// at once; elsewhere it is posted to the GUI thread and awaited.
//
// A thread that joins a worker (the threaded preview's end) pumps no events,
// so a post made then would never be served: the wait gives up once
// `cancelled` answers true before the work has started, and the work then
// never runs. Work that has started is always awaited to its end.

#include <functional>

namespace gui {

// Whether the calling thread is the application's GUI thread (true when
// there is no application object).
bool IsGuiThread();

// Runs fn on the GUI thread; false when the wait was given up (cancelled
// before fn started; fn did not run). An exception from fn is raised here.
bool RunOnGuiThread(const std::function<void()>& fn, const std::function<bool()>& cancelled);

}  // namespace gui
