// isdn-exchange-ctl: command-line client of the exchange's control socket.
//   isdn-exchange-ctl call 0301234567 100        one command
//   isdn-exchange-ctl                            commands from standard input
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "sim/exchange_fixture.h"

// Takes options from anywhere on the command line and treats the remaining words as one command.
// The exit status is 0 when the command, or each line read from standard input, succeeded and 1
// otherwise.
int main(int argc, char** argv) {
  std::string path = "/tmp/isdn-exchange-" + std::to_string(getuid()) + ".sock";
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--control" || a == "-c") && i + 1 < argc) {
      path = argv[++i];
    } else if (a == "--help" || a == "-h") {
      std::cout << "usage: isdn-exchange-ctl [--control PATH] [command words...]\n"
                   "Without a command, reads commands line by line; \"help\" lists them.\n";
      return 0;
    } else {
      words.push_back(a);
    }
  }
  try {
    sim::ControlClient client(path);
    // Prints the data lines before the reply. A refused command is caught here, so that reading
    // from standard input goes on with the next line; other exceptions reach the outer handler and
    // end the program.
    auto run = [&](const std::string& line) {
      std::vector<std::string> data;
      try {
        const std::string reply = client.Command(line, data);
        for (const auto& d : data) std::cout << d << "\n";
        if (!reply.empty()) std::cout << reply << "\n";
        return true;
      } catch (const sim::EExchangeError& e) {
        std::cerr << ExceptionTextUtf8(e) << "\n";
        return false;
      }
    };
    if (!words.empty()) {
      std::string line;
      // The words "call", "0301234567" and "100" become "call 0301234567 100".
      for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
      return run(line) ? 0 : 1;
    }
    std::string line;
    bool ok = true;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      // run stands first so that later lines are still executed after a failure; ok then stays
      // false.
      ok = run(line) && ok;
    }
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "isdn-exchange-ctl: " << ExceptionTextUtf8(e) << "\n";
    return 1;
  }
}
