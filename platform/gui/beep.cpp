/*
 * Counts beep requests and routes each to the hook, if set, or else to Qt.
 */
#include "platform/gui/beep.h"

#include <QApplication>

#include <atomic>
#include <utility>

namespace gui {
namespace {
std::atomic<int> g_count{0};
BeepHook g_hook;
}  // namespace

void MessageBeep(unsigned type) {
  ++g_count;
  if (g_hook) {
    g_hook(type);
    return;
  }
  // Without a QApplication the cast gives null: counted, but silent.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

int MessageBeepCount() { return g_count.load(); }
void ResetMessageBeepCount() { g_count = 0; }

BeepHook SetMessageBeepHook(BeepHook hook) {
  // The parameter now holds the previous hook, which callers can restore.
  std::swap(g_hook, hook);
  return hook;
}

}  // namespace gui
