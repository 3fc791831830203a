#pragma once
// A remote-CAPI relay between libcapi20 and the simulated exchange that can
// slip messages of its own to the application and keep back the responses
// to them: lets a test hand the real library malformed indications.
//
// Frames are relayed whole (2-byte big-endian length counting itself, then
// the CAPI message).
//
// New connections can also meet a peer that does not answer as it should:
// one that accepts and stays silent, or one that hands on the exchange's
// answers one byte every two seconds.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace capi_test {

class CapiProxy {
public:
  // Responses carrying a message number from this one up are the
  // application's answers to injected indications: kept, not relayed.
  static constexpr std::uint16_t kInjectedNumbers = 0xFF00;

  explicit CapiProxy(std::uint16_t exchangePort);
  ~CapiProxy();
  CapiProxy(const CapiProxy&) = delete;
  CapiProxy& operator=(const CapiProxy&) = delete;

  std::uint16_t Port() const { return port_; }

  enum class Peer { Relay, Silent, Trickle };
  // How connections accepted from now on are served. Back to Relay, the
  // silent ones held so far start answering: what the application sent
  // them goes to the exchange, and the answers come back.
  void SetPeer(Peer peer);
  // Connections accepted so far, of any kind.
  int Accepted() const { return accepted_.load(); }

  // Sends a CAPI message to the application over its own connection (the
  // last one that carried an application message; held until there is
  // one); the application number is set to the one the exchange uses there.
  void Inject(std::vector<std::uint8_t> message);
  // The responses kept back since the last Clear (whole CAPI messages).
  std::vector<std::vector<std::uint8_t>> Intercepted();
  void Clear();

private:
  struct Link;
  void Run();
  void Accept();
  bool Pump(Link& link, bool fromApplication);
  bool RelayFrames(Link& link, bool fromApplication);
  bool ConnectToExchange(Link& link);
  void Trickle(Link& link);

  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t exchangePort_;
  std::atomic<bool> stop_{false};
  std::atomic<Peer> peer_{Peer::Relay};
  std::atomic<int> accepted_{0};
  std::mutex m_;
  std::deque<std::vector<std::uint8_t>> toInject_;
  std::vector<std::vector<std::uint8_t>> intercepted_;
  std::vector<Link*> links_;  // owned; touched by the relay thread only
  Link* appLink_ = nullptr;
  std::thread thread_;
};

}  // namespace capi_test
