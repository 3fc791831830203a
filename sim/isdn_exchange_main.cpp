// isdn-exchange: the simulated ISDN exchange as a program (see sim/README.md).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/text.h"
#include "sim/exchange.h"
#include "sim/exchange_fixture.h"

namespace {

void Usage() {
  std::cout << "usage: isdn-exchange [options]\n"
               "  --port N           remote-CAPI port (default 2662, 0: any free port)\n"
               "  --bind ADDR        address to listen on (default 127.0.0.1)\n"
               "  --control PATH     control socket (default /tmp/isdn-exchange-<uid>.sock)\n"
               "  --controllers 1,2  controller numbers (default 1,2)\n"
               "  --channels N       B channels per controller (default 2)\n"
               "  --fast [FACTOR]    B-channel clock: unlimited, or FACTOR times real time\n"
               "  --log FILE         append the trace to FILE\n"
               "  --quiet            no trace on standard error\n"
               "  --capi20rc DIR     write DIR/.capi20rc pointing libcapi20 at this exchange\n";
}

}  // namespace

// Reads the options, starts the exchange and then sleeps until a stop signal arrives. Errors on
// the command line end with status 2, failures while starting or running with status 1.
int main(int argc, char** argv) {
  sim::ExchangeOptions options;
  options.controlPath = "/tmp/isdn-exchange-" + std::to_string(getuid()) + ".sock";
  options.logToStderr = true;
  std::string rcDir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Fetches the argument after the current option and advances i past it, so the loop does not
    // take the value for an option. When nothing follows, the program ends here with status 2.
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "isdn-exchange: " << a << " needs " << what << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    try {
      if (a == "--port") options.port = static_cast<uint16_t>(std::stoul(value("a port")));
      else if (a == "--bind") options.bindAddress = value("an address");
      else if (a == "--control") options.controlPath = value("a path");
      else if (a == "--channels") options.bChannels = static_cast<unsigned>(std::stoul(value("a number")));
      else if (a == "--log") options.logFile = value("a file");
      else if (a == "--quiet") options.logToStderr = false;
      else if (a == "--capi20rc") rcDir = value("a folder");
      else if (a == "--fast") {
        // Speed 0 means unlimited. The next argument counts as the factor unless it begins with a
        // dash: "--fast 8" sets 8, while "--fast --quiet" leaves 0 and handles --quiet next.
        options.speed = 0;
        if (i + 1 < argc && argv[i + 1][0] != '-') options.speed = static_cast<unsigned>(std::stoul(argv[++i]));
      } else if (a == "--controllers") {
        // A given list replaces the default controllers instead of adding to them.
        options.controllers.clear();
        std::istringstream in(value("a list"));
        std::string n;
        while (std::getline(in, n, ',')) {
          const unsigned c = static_cast<unsigned>(std::stoul(n));
          // The switchboard reads a controller number from the low seven bits of an address, so
          // 127 is the largest it can match.
          if (c < 1 || c > 127) throw std::invalid_argument("controller numbers are 1 to 127");
          options.controllers.push_back(c);
        }
        if (options.controllers.empty()) throw std::invalid_argument("no controllers");
      } else if (a == "--help" || a == "-h") {
        Usage();
        return 0;
      } else {
        std::cerr << "isdn-exchange: unknown option " << a << "\n";
        Usage();
        return 2;
      }
    } catch (const std::exception& e) {
      // A number that std::stoul cannot parse or that is out of its range ends up here too.
      std::cerr << "isdn-exchange: bad value for " << a << ": " << ExceptionTextUtf8(e) << "\n";
      return 2;
    }
  }
  if (options.bChannels < 1 || options.bChannels > 30) {
    std::cerr << "isdn-exchange: 1 to 30 B channels\n";
    return 2;
  }
  try {
    // SIGINT and SIGTERM are taken by sigwait below, on this thread only.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before the exchange is created: threads inherit the mask of the thread that starts
    // them, and sigwait needs the signals blocked. Unblocked, they would end the process without
    // reaching Stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the other side has closed then fails with an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    sim::Exchange exchange(options);
    exchange.Start();
    std::cout << "isdn-exchange: remote CAPI on " << options.bindAddress << ":" << exchange.Port() << ", control "
              << options.controlPath << std::endl;
    // Written after Start, with the port the exchange reports, because options.port may be 0 for
    // any free port.
    if (!rcDir.empty()) {
      std::ofstream rc(rcDir + "/.capi20rc");
      rc << "REMOTE rcapi " << options.bindAddress << " " << exchange.Port() << "\n";
      if (!rc) throw sim::EExchangeError("cannot write " + text::Utf8ToCp1252(rcDir) + "/.capi20rc");
      std::cout << "isdn-exchange: wrote " << rcDir << "/.capi20rc" << std::endl;
    }
    int signal = 0;
    // Waits in ordinary code, not in a signal handler, so the shutdown below may lock, allocate
    // and print.
    sigwait(&stopSignals, &signal);
    std::cout << "isdn-exchange: stopping" << std::endl;
    exchange.Stop();
  } catch (const std::exception& e) {
    std::cerr << "isdn-exchange: " << ExceptionTextUtf8(e) << "\n";
    return 1;
  }
  return 0;
}
