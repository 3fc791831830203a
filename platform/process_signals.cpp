#include "platform/process_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/error_output.h"

namespace platform {
namespace {

// Touched by the signal handlers: plain, lock-free, set up before the
// handlers are installed.
std::atomic<bool> g_requested{false};
int g_pipe[2] = {-1, -1};
timer_t g_forceTimer{};
bool g_haveForceTimer = false;
volatile std::sig_atomic_t g_forceArmed = 0;
long long g_graceMs = 0;
int g_forceExitCode = 0;
char g_forceMessage[256] = {};
std::size_t g_forceMessageLength = 0;

static_assert(std::atomic<bool>::is_always_lock_free);

void OnTerminate(int) {
  g_requested.store(true);
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(g_pipe[1], &c, 1);
  if (g_haveForceTimer && !g_forceArmed) {
    g_forceArmed = 1;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(g_graceMs / 1000);
    when.it_value.tv_nsec = static_cast<long>(g_graceMs % 1000) * 1000000L;
    ::timer_settime(g_forceTimer, 0, &when, nullptr);
  }
}

void OnShutdownOverdue(int) {
  [[maybe_unused]] const auto n = ::write(STDERR_FILENO, g_forceMessage, g_forceMessageLength);
  ::_exit(g_forceExitCode);
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  ::sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(signal, &sa, nullptr);
}

}  // namespace

TTerminateSignals::TTerminateSignals(std::optional<std::chrono::milliseconds> grace, int exitCode) {
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
  ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);  // a burst of signals never blocks the handler
  if (grace) {
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGALRM;
    if (::timer_create(CLOCK_MONOTONIC, &ev, &g_forceTimer) == 0) {
      g_graceMs = std::max<long long>(1, grace->count());
      g_forceExitCode = exitCode;
      // Made now: the handler that writes it may not allocate.
      const std::string message = ErrorLine("Beenden dauert zu lange, Programm endet sofort");
      g_forceMessageLength = std::min(message.size(), sizeof g_forceMessage);
      std::memcpy(g_forceMessage, message.data(), g_forceMessageLength);
      Install(SIGALRM, OnShutdownOverdue);
      g_haveForceTimer = true;
    }
  }
  notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
    char c;
    [[maybe_unused]] const auto n = ::read(g_pipe[0], &c, 1);
    QCoreApplication::quit();
  });
  Install(SIGTERM, OnTerminate);
  Install(SIGINT, OnTerminate);
}

TTerminateSignals::~TTerminateSignals() {
  // The handlers and a running force timer stay to the end of the process:
  // a signal during the rest of the shutdown must neither be lost nor reach
  // a closed pipe, and a cut-short end stays bounded.
  notifier_.reset();
}

bool TerminateRequested() { return g_requested.load(); }

void IgnoreFileSizeSignal() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGXFSZ, &sa, nullptr);
}

}  // namespace platform
