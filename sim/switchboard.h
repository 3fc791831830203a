#pragma once
// The call model of the simulated exchange: controllers and their B
// channels, the registered applications with their LISTEN masks, calls with
// PLCI/NCCI, the far party of every call, scripted numbers for dialling out,
// and the B-channel data clock.  Runs on the exchange's event loop only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/capi_message.h"
#include "sim/event_loop.h"
#include "sim/exchange_fixture.h"
#include "sim/far_party.h"

namespace sim {

struct SwitchboardConfig {
  std::vector<unsigned> controllers{1, 2};
  unsigned bChannels = 2;
  unsigned speed = 0;  // B-channel clock: 0 as fast as the window allows, 1 real time, n n times real time
};

class Switchboard {
public:
  using SendFn = std::function<void(unsigned appl, const Bytes& payload)>;
  using LineFn = std::function<void(const std::string& line)>;

  Switchboard(EventLoop& loop, SwitchboardConfig config, SendFn send, LineFn log, LineFn event);
  ~Switchboard();

  // Applications: one per remote-CAPI connection.
  unsigned AddApplication();
  // Returns the CAPI_REGISTER error (0 on success).
  uint16_t Register(unsigned appl, unsigned maxLogical, unsigned maxBlocks, unsigned maxLen);
  void RemoveApplication(unsigned appl);
  void HandleMessage(unsigned appl, const uint8_t* frame, std::size_t size);

  // Profile of a controller (64 bytes); info 0x2002 for an unknown one.
  Bytes Profile(unsigned controller, uint16_t& info) const;
  unsigned ControllerCount() const { return static_cast<unsigned>(controllers_.size()); }
  bool HasController(unsigned controller) const;

  // Control commands; they throw EExchangeError with a message for the user.
  std::string PlaceCall(const std::string& from, const std::string& to, unsigned controller, unsigned cip);
  void Keys(const std::string& call, const std::string& digits, KeyMode mode);
  void Play(const std::string& call, const std::string& path);
  void Record(const std::string& call, const std::string& path);
  void StopRecord(const std::string& call);
  void Pattern(const std::string& call, bool on);
  void Send(const std::string& call, Bytes bytes);
  Bytes Received(const std::string& call) const;
  std::size_t Queued(const std::string& call) const;
  enum class Behaviour { Answer, Busy, NoAnswer, Invalid };
  void Script(const std::string& number, Behaviour behaviour, std::chrono::milliseconds ms);
  void SetDefault(Behaviour behaviour);
  // The far party hangs up now, or after `after` (0: now).
  void Hangup(const std::string& call, std::chrono::milliseconds after = std::chrono::milliseconds(0));
  void ResetB3(const std::string& call);
  void SetSpeed(unsigned speed);
  unsigned Speed() const { return speed_; }
  void SetDtmf(bool on, unsigned controller);
  void Reset();
  std::vector<std::string> Status() const;

private:
  struct Application;
  struct Call;
  struct Controller;
  struct Expect {
    uint32_t adr;
    uint16_t handle;
  };

  Application* App(unsigned appl);
  Call* FindCall(const std::string& name);
  const Call* FindCall(const std::string& name) const;
  Call& LiveCall(const std::string& name);
  Call* CallByPlci(uint32_t plci);
  Call* CallByNcci(uint32_t ncci);

  void Log(const std::string& line);
  void Event(const std::string& line);
  void Error(Application& app, const std::string& text);

  uint16_t SendInd(Application& app, OutMessage m, uint16_t handle = 0);
  void SendConf(Application& app, const CapiMessage& req, uint16_t info, OutMessage m = {});

  void OnRequest(Application& app, const CapiMessage& m);
  void OnResponse(Application& app, const CapiMessage& m);
  void OnListen(Application& app, const CapiMessage& m);
  void OnAlert(Application& app, const CapiMessage& m);
  void OnConnectReq(Application& app, const CapiMessage& m);
  void OnConnectResp(Application& app, const CapiMessage& m);
  void OnDisconnectReq(Application& app, const CapiMessage& m);
  void OnSelectB(Application& app, const CapiMessage& m);
  void OnFacility(Application& app, const CapiMessage& m);
  void OnConnectB3Req(Application& app, const CapiMessage& m);
  void OnConnectB3Resp(Application& app, const CapiMessage& m);
  void OnDisconnectB3Req(Application& app, const CapiMessage& m);
  void OnDataReq(Application& app, const CapiMessage& m);
  void OnDataResp(Application& app, const CapiMessage& m);

  uint16_t CheckBProtocol(const CapiMessage& m) const;
  uint32_t AllocPlci(Controller& c);
  void Connected(Call& call);  // outgoing call answered
  void StartB3(Call& call, uint32_t ncci);
  void EndB3(Call& call, uint16_t reasonB3);
  void EndCall(Call& call, uint16_t reason);
  void DropOffer(Call& call, unsigned appl, uint16_t reason);
  void OfferWithdrawn(Call& call);
  void PumpCall(Call& call, double seconds);
  void DeliverToParty(Call& call, const uint8_t* data, std::size_t size);
  void SendFacilityDigits(Call& call, const std::string& digits);
  void Tick();
  void PruneEndedCalls();
  void WatchPatterns(Call& call);

  EventLoop& loop_;
  SendFn send_;
  LineFn log_, event_;
  std::vector<std::unique_ptr<Controller>> controllers_;
  std::map<unsigned, std::unique_ptr<Application>> apps_;
  std::map<unsigned, std::unique_ptr<Call>> calls_;
  struct ScriptEntry {
    Behaviour behaviour;
    std::chrono::milliseconds ms;
  };
  std::map<std::string, ScriptEntry> scripts_;
  Behaviour default_ = Behaviour::Answer;
  unsigned speed_;
  unsigned configuredSpeed_;  // what the exchange was started with; reset returns to it
  unsigned nextApp_ = 1;
  unsigned nextCall_ = 1;
  EventLoop::TimerId tick_ = 0;
  EventLoop::Clock::time_point lastTick_;
};

}  // namespace sim
