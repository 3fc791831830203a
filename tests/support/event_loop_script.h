#pragma once
// Steps of a GUI test run one after another from the event loop. A step
// may block in a nested loop (a modal dialog, a builder's sub-page), so the
// next step is queued before a step runs.

#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

namespace testsupport {

class EventLoopScript {
public:
  explicit EventLoopScript(std::vector<std::function<void()>> steps) : steps_(steps.begin(), steps.end()) {}
  void Start() { Next(); }
  bool Finished() const { return steps_.empty(); }

private:
  void Next() {
    if (steps_.empty()) return;
    QTimer::singleShot(10, [this] {
      if (steps_.empty()) return;
      auto step = std::move(steps_.front());
      steps_.pop_front();
      Next();
      step();
    });
  }
  std::deque<std::function<void()>> steps_;
};

}  // namespace testsupport
