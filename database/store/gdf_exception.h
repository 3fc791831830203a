#pragma once
// Errors and the named lock of the object database.

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/exception.h"

// Codes carried by EGdfException (0 for ordinary errors).
namespace database {
constexpr std::int32_t kCodeOrdinary = 0;
constexpr std::int32_t kCodeExpandError = 1;
constexpr std::int32_t kCodeNotAllocated = 257;
constexpr std::int32_t kCodeReadOnly = 258;
constexpr std::int32_t kCodeReleasedPage = 259;
constexpr std::int32_t kCodeAllocation = 260;

// printf-style formatting for the store's messages.
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace database

class EGdfException : public Exception {
public:
  EGdfException(std::string message, std::int32_t code) : Exception(std::move(message)), code_(code) {}
  explicit EGdfException(std::int32_t code) : Exception(std::string()), code_(code) {}
  template <class... Args>
    requires(sizeof...(Args) > 0)
  EGdfException(const char* format, std::int32_t code, Args... args)
      : Exception(database::FormatMessage(format, args...)), code_(code) {}
  const char* ClassName() const noexcept override { return "EGdfException"; }
  std::int32_t Code() const noexcept { return code_; }

private:
  std::int32_t code_;
};

// A read of a page that has no stored version.
class EGdfDataNotAllocated : public EGdfException {
public:
  explicit EGdfDataNotAllocated(std::uint32_t page)
      : EGdfException("Block: %x  not allocated", database::kCodeNotAllocated, page) {}
  const char* ClassName() const noexcept override { return "EGdfDataNotAllocated"; }
};

// Something larger than the store can hold in one piece: a record larger
// than a page takes, or a schema object's header beyond its 16-bit length.
// Size and Limit are in bytes, so that a caller can say it in its own words.
class EGdfTooLarge : public EGdfException {
public:
  EGdfTooLarge(const char* what, std::int64_t size, std::int64_t limit)
      : EGdfException(what, database::kCodeOrdinary, static_cast<int>(size)), size_(size), limit_(limit) {}
  const char* ClassName() const noexcept override { return "EGdfTooLarge"; }
  std::int64_t Size() const noexcept { return size_; }
  std::int64_t Limit() const noexcept { return limit_; }

private:
  std::int64_t size_;
  std::int64_t limit_;
};

// Re-entrant lock with a name for diagnostics.
class TDbgCriticalSection {
public:
  explicit TDbgCriticalSection(std::string name) : name_(std::move(name)) {}
  TDbgCriticalSection(const TDbgCriticalSection&) = delete;
  TDbgCriticalSection& operator=(const TDbgCriticalSection&) = delete;
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  // BasicLockable, so std::lock_guard / std::unique_lock work on it.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  const std::string& Name() const noexcept { return name_; }

private:
  std::string name_;
  std::recursive_mutex mutex_;
};
