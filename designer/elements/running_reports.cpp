/*
 * Keeps a mutex-guarded list of report pointers that it does not own. Each function locks for its
 * own call only, so a copied list can be walked without the lock, but nothing in it keeps a report
 * alive.
 */
#include "designer/elements/running_reports.h"

#include <algorithm>
#include <mutex>

#include "platform/no_destructor.h"

namespace {
struct TRunningReports {
  std::mutex Mutex;
  std::vector<TCustomBandRep*> List;
};
TRunningReports& Running() {
  static platform::NoDestructor<TRunningReports> running;  // used by report workers until the process ends
  return *running;
}
}  // namespace

std::vector<TCustomBandRep*> RunningReports() {
  TRunningReports& r = Running();
  std::lock_guard lock(r.Mutex);
  return r.List;
}

void AddRunningReport(TCustomBandRep* report) {
  TRunningReports& r = Running();
  std::lock_guard lock(r.Mutex);
  if (std::find(r.List.begin(), r.List.end(), report) == r.List.end()) r.List.push_back(report);
}

void RemoveRunningReport(TCustomBandRep* report) {
  TRunningReports& r = Running();
  std::lock_guard lock(r.Mutex);
  // A report that is not listed is simply ignored.
  std::erase(r.List, report);
}

bool IsRunningReport(const TCustomBandRep* report) {
  TRunningReports& r = Running();
  std::lock_guard lock(r.Mutex);
  return std::find(r.List.begin(), r.List.end(), report) != r.List.end();
}
