#pragma once
// The call server's process frame: start-up in the fixed order, the message
// loop and the safe shutdown order.

namespace callserver {

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitSecondInstance = 3;  // refused: another instance runs
inline constexpr int kExitNotRegistered = 4;   // registration failed
inline constexpr int kExitIncomplete = 5;      // tables missing or malformed

// Headless: $TELVANTO_HEADLESS set (not "0"), or no display and no Qt
// platform chosen. Runs under QCoreApplication with the headless services.
bool WantHeadless();
int RunTelvanto(int argc, char** argv);

}  // namespace callserver
