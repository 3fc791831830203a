#pragma once
// The signals that decide how a program ends.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

namespace platform {

// SIGTERM and SIGINT end the Qt message loop, so that the program shuts down
// in order. With a grace time, a shutdown still running that long after the
// first signal (a library call that never returns) is cut short: the
// process ends at once with exitCode, after a line on standard error (the
// program's, platform/error_output.h). One per program, made before the
// application runs.
class TTerminateSignals {
public:
  TTerminateSignals(std::optional<std::chrono::milliseconds> grace, int exitCode);
  ~TTerminateSignals();
  TTerminateSignals(const TTerminateSignals&) = delete;
  TTerminateSignals& operator=(const TTerminateSignals&) = delete;

private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

// True once SIGTERM or SIGINT has come: waits that a library call stretches
// give up, and a program still starting does not enter its message loop.
bool TerminateRequested();

// A write beyond the file-size limit fails with EFBIG instead of ending the
// process (SIGXFSZ), so that the writer's own error path runs.
void IgnoreFileSizeSignal();

}  // namespace platform
