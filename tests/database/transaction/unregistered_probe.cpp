// A program that links the whole database but calls no registration, as
// a program would whose main forgot it: it prints what the database tells
// it, one line per attempt, and exits 0 when every attempt was refused.
//   database_unregistered_probe STORE   (STORE holds a table)
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "database/store/local_filer.h"
#include "database/transaction/gdf_system.h"
#include "tests/database/support/store_session.h"

namespace {

// Prints "NAME: message"; true when the attempt raised.
bool Refused(const char* name, const std::function<void()>& attempt) {
  try {
    attempt();
  } catch (const std::exception& e) {
    std::printf("%s: %s\n", name, e.what());
    return true;
  }
  std::printf("%s: (accepted)\n", name);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s STORE\n", argv[0]);
    return 2;
  }
  const std::string store = argv[1];
  bool all = Refused("SYSTEM", [] { GetSystem(); });
  all = Refused("OPEN", [&] {
          database_test::TStoreSession s(std::make_shared<TGdfLocalFiler>(store, true, "PROBE"));
          s.Start(true);
        }) && all;
  return all ? 0 : 1;
}
