#pragma once
// A page store that could not take a page (its temporary folder full, a
// file-size limit): the run ends there, and what shows or passes on the
// pages says that they are not the whole report. The texts are for the
// user, in UTF-8: the folder is the system's path as it is.

#include <cstdint>
#include <string>

#include "report/br_error.h"

// What is refused for stored pages that are not the whole report.
enum class TBRStoredPagesUse { Print, Save };

struct TBRStoreFailure {
  // The folder of the store's temporary file (UTF-8, ending in "/").
  std::string Folder;
  // The pages stored before the one that failed.
  std::int32_t StoredPages = 0;
  // What the failed write said (UTF-8), e.g. "Stream-Schreibfehler: ... zu groß."
  std::string CauseUtf8;

  // The message of the failure: the folder, the cause, how far the report
  // got and what to do.
  std::string MessageUtf8() const;
  // Why the stored pages are not used as refused.
  std::string RefusalUtf8(TBRStoredPagesUse refused) const;
  // The status line's short word on it.
  std::string StatusUtf8() const;
};

// The error that ends a run whose page the store could not take; its
// message is the failure's (MessageUtf8). Known by its type, so that only
// this error, and no other, is kept from a caller whose preview has shown it.
class EBRStoreFailed : public EBRError {
public:
  explicit EBRStoreFailed(TBRStoreFailure failure);
  const TBRStoreFailure& Failure() const noexcept { return failure_; }
  const char* ClassName() const noexcept override { return "EBRStoreFailed"; }

private:
  TBRStoreFailure failure_;
};
