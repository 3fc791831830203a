#pragma once
// A failure of the connection to a database server. Only this error makes a
// transaction forget the filer of the store it was talking to (and report
// the lost connection to the store's listeners): every other error leaves
// the filer registered.

#include "database/store/gdf_exception.h"

class EGdfSocketError : public EGdfException {
public:
  explicit EGdfSocketError(std::string message) : EGdfException(std::move(message), database::kCodeOrdinary) {}
  const char* ClassName() const noexcept override { return "EGdfSocketError"; }
};
