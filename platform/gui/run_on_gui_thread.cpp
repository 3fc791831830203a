#include "platform/gui/run_on_gui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace gui {

bool IsGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || app->thread() == QThread::currentThread();
}

namespace {

// Shared by the waiting thread and the posted call, which may outlive the
// wait when it was given up.
struct TPostedCall {
  std::mutex mutex;
  std::condition_variable done;
  bool started = false;
  bool finished = false;
  bool abandoned = false;
  std::exception_ptr error;
};

}  // namespace

bool RunOnGuiThread(const std::function<void()>& fn, const std::function<bool()>& cancelled) {
  if (IsGuiThread()) {
    fn();
    return true;
  }
  auto call = std::make_shared<TPostedCall>();
  // The posted copy of fn runs only while the caller still waits, so what fn
  // refers to on the caller's stack is alive whenever it runs.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [call, fn] {
        {
          std::lock_guard lock(call->mutex);
          if (call->abandoned) return;
          call->started = true;
        }
        std::exception_ptr error;
        try {
          fn();
        } catch (...) {
          error = std::current_exception();
        }
        std::lock_guard lock(call->mutex);
        call->error = error;
        call->finished = true;
        call->done.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(call->mutex);
  while (!call->finished) {
    if (!call->started && cancelled && cancelled()) {
      call->abandoned = true;
      return false;
    }
    call->done.wait_for(lock, std::chrono::milliseconds(10));
  }
  if (call->error) std::rethrow_exception(call->error);
  return true;
}

}  // namespace gui
