#pragma once
// The simulated ISDN exchange: a remote-CAPI server (the protocol
// libcapi20's "rcapi" module speaks) in front of the call model, plus the
// control socket (line protocol, see sim/README.md).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct ExchangeOptions {
  std::string bindAddress = "127.0.0.1";
  uint16_t port = 2662;     // 0: any free port (see Exchange::Port)
  std::string controlPath;  // local socket of the control interface; empty: none
  std::vector<unsigned> controllers{1, 2};
  unsigned bChannels = 2;
  unsigned speed = 1;       // B-channel clock: 1 real time, n n times faster, 0 as fast as the window allows
  std::string logFile;      // every message in CAPI trace form; empty: kept in memory only
  bool logToStderr = false;
};

class Exchange {
public:
  explicit Exchange(ExchangeOptions options);
  ~Exchange();  // stops
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Binds the sockets (throws EExchangeError) and serves on a thread of its own.
  void Start();
  // Binds and serves on the calling thread until Stop.
  void Run();
  void Stop();  // thread-safe (thaws a frozen exchange first)

  // Holds the serving thread as a stopped process is held (SIGSTOP): the
  // system still takes connections and data, nothing is read or answered,
  // until Thaw. Returns once the thread is held. Thread-safe; only for an
  // exchange serving on its own thread (Start).
  void Freeze();
  // Holds the serving thread as Freeze does once the nth message of that
  // name from now on has come in, before it is handled: its trace name
  // ("LISTEN_REQ") or an administrative command's ("REGISTER",
  // "GET_PROFILE"). Thaw lets it be handled; a later call replaces an
  // earlier one that has not fired.
  void FreezeAt(const std::string& message, unsigned nth = 1);
  // The serving thread is held (Freeze, or a FreezeAt that fired).
  bool Held() const;
  void Thaw();

  uint16_t Port() const;
  const std::string& ControlPath() const;
  // The trace kept in memory (the most recent lines).
  std::string Log() const;
  void ClearLog();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
