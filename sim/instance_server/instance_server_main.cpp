// telvanto-instance-server: the stand-in instance server of the call
// server's /P mode on the session bus (see instance_server.h).
//
//   telvanto-instance-server --settings FILE [--instances N]
//
// Prints "ready" on standard output once it serves; ends on SIGTERM/SIGINT
// (writing nothing: the instances flush the settings when they want) or
// when its bus goes away.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "sim/instance_server/instance_server.h"

namespace {
int g_pipe[2] = {-1, -1};
void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] auto n = ::write(g_pipe[1], &c, 1);
}
}  // namespace

int main(int argc, char** argv) {
  std::string settings;
  int instances = 4;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--settings" && i + 1 < argc) {
      settings = argv[++i];
    } else if (a == "--instances" && i + 1 < argc) {
      instances = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s --settings FILE [--instances N]\n", argv[0]);
      return 2;
    }
  }
  if (settings.empty() || instances < 1 || instances > 84) {
    std::fprintf(stderr, "usage: %s --settings FILE [--instances 1..84]\n", argv[0]);
    return 2;
  }
  QCoreApplication app(argc, argv);
  if (::pipe(g_pipe) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  QSocketNotifier notifier(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });

  sim::InstanceServer server(settings, instances);
  if (!server.Start()) {
    std::fprintf(stderr, "telvanto-instance-server: no session bus, or %s is already served\n",
                 sim::kInstanceServerName);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
