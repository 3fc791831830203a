/*
 * Keeps one process-wide stack of living scopes in order of construction and hands each finished
 * file's path to the innermost, plus the outer ones that opted in. A single mutex guards the stack
 * and the scopes' changing fields alike. Callbacks are copied under that lock and run after its
 * release.
 */
#include "platform/printing/print_output.h"

#include <algorithm>
#include <mutex>

namespace printing {
namespace {

std::mutex scopesMutex;
std::vector<TPrintOutput*>& Scopes() {
  static std::vector<TPrintOutput*> scopes;
  return scopes;
}

}  // namespace

TPrintOutput::TPrintOutput(std::string documentName) : documentName_(std::move(documentName)) {
  std::lock_guard lock(scopesMutex);
  Scopes().push_back(this);
}

TPrintOutput::~TPrintOutput() {
  std::lock_guard lock(scopesMutex);
  auto& scopes = Scopes();
  // Erasing by value rather than popping the back lets scopes end in any order; the others keep
  // their nesting.
  scopes.erase(std::remove(scopes.begin(), scopes.end(), this), scopes.end());
}

std::vector<std::string> TPrintOutput::Files() const {
  std::lock_guard lock(scopesMutex);
  // The copy is made under the lock, so the caller can walk it while NoteFile appends.
  return files_;
}

std::string TPrintOutput::LastFile() const {
  std::lock_guard lock(scopesMutex);
  return files_.empty() ? std::string() : files_.back();
}

std::string TPrintOutput::CurrentDocumentName() {
  std::lock_guard lock(scopesMutex);
  const auto& scopes = Scopes();
  // The innermost scope that names its document.
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
    if (!(*it)->documentName_.empty()) return (*it)->documentName_;
  return {};
}

void TPrintOutput::SetOnFile(std::function<void(const std::string&)> onFile) {
  std::lock_guard lock(scopesMutex);
  onFile_ = std::move(onFile);
}

void TPrintOutput::SetSeesInnerScopes(bool value) {
  std::lock_guard lock(scopesMutex);
  seesInner_ = value;
}

void TPrintOutput::NoteFile(const std::string& path) {
  std::vector<std::function<void(const std::string&)>> told;
  {
    std::lock_guard lock(scopesMutex);
    auto& scopes = Scopes();
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
      TPrintOutput& scope = **it;
      // With A (sees inner), B (does not) and C innermost, C and A take the path and B is passed
      // over.
      if (it != scopes.rbegin() && !scope.seesInner_) continue;
      scope.files_.push_back(path);
      if (scope.onFile_) told.push_back(scope.onFile_);
    }
  }
  // Outside the lock: the notice may open or end scopes itself.
  for (const auto& onFile : told) onFile(path);
}

}  // namespace printing
