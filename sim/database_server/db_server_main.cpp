// telvanto-db-server --port N --alias NAME=FILE... [--version V]
//   [--client-path PATH] [--fail-command C] [--drop-after N] [--request-log FILE]
// Serves the given stores until interrupted.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "database/transaction/gdf_system.h"
#include "database/transaction/system_hooks.h"
#include "platform/text.h"
#include "sim/database_server/db_server.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  database::RegisterTransactionLayer();
  dbserver::TServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) {
      options.Port = std::atoi(argv[++i]);
    } else if (arg == "--alias" && hasValue) {
      const std::string spec = argv[++i];
      const std::size_t eq = spec.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "telvanto-db-server: --alias wants NAME=FILE, got %s\n", spec.c_str());
        return 2;
      }
      // The alias is a name of the database's (its code page), the file a path.
      options.Aliases[text::Utf8ToCp1252(spec.substr(0, eq))] = spec.substr(eq + 1);
    } else if (arg == "--version" && hasValue) {
      options.Version = std::atoll(argv[++i]);
    } else if (arg == "--client-path" && hasValue) {
      options.ClientPath = argv[++i];
    } else if (arg == "--fail-command" && hasValue) {
      options.FailCommand = std::atoi(argv[++i]);
    } else if (arg == "--drop-after" && hasValue) {
      options.DropAfter = std::atoi(argv[++i]);
    } else if (arg == "--request-log" && hasValue) {
      options.RequestLog = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: telvanto-db-server --port N --alias NAME=FILE... [--version V] [--client-path PATH]\n"
                   "       [--fail-command C] [--drop-after N] [--request-log FILE]\n");
      return 2;
    }
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  try {
    // The shadow storage keeps the relocation records of replayed inserts.
    GetSystem();
    dbserver::TDbServer server(options);
    server.Start();
    std::printf("telvanto-db-server listening on 127.0.0.1:%d\n", server.Port());
    std::fflush(stdout);
    while (!g_stop) ::pause();
    server.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "telvanto-db-server: %s\n", ExceptionTextUtf8(e).c_str());
    ShutdownSystem();
    return 1;
  }
  ShutdownSystem();
  return 0;
}
