// Switchboard: the B-channel data clock and the far parties' audio.
#include "sim/switchboard.h"

#include <algorithm>
#include <cstdio>

#include "sim/dtmf_tones.h"
#include "sim/switchboard_state.h"
#include "sim/wave_file.h"

namespace sim {

using namespace switchboard_detail;

// Each refusal is confirmed at once with the handle from the request. An accepted block gets no
// confirmation here; PumpCall sends it when the last byte has gone to the far party.
void Switchboard::OnDataReq(Application& app, const CapiMessage& m) {
  OutMessage conf;
  conf.dataHandle = m.dataHandle;
  Call* c = CallByNcci(m.adr);
  if (c == nullptr || c->owner != app.id || c->b3state != Call::B3::Active) {
    bool recent = false;
    // The last NCCI of a call that has not ended is only a wrong state, since data can cross with
    // the end of the connection. Any other address is reported as an error of the application.
    for (auto& [id, x] : calls_)
      if (x->owner == app.id && x->lastNcci == m.adr && x->state != Call::State::Ended) recent = true;
    if (!recent) Error(app, "DATA_B3_REQ for unknown NCCI " + Hex(m.adr, 8));
    SendConf(app, m, recent ? kWrongState : kIllegalAddress, conf);
    return;
  }
  // A zero length must be refused here: PumpCall stops at a block with nothing left to send, so an
  // empty one would hold up the queue for good.
  if (m.dataLength > app.maxLen || m.dataLength == 0) {
    Error(app, "DATA_B3_REQ of " + std::to_string(m.dataLength) + " bytes (registered block size " +
                   std::to_string(app.maxLen) + ")");
    SendConf(app, m, kDataLengthNotSupported, conf);
    return;
  }
  if (m.data.size() < m.dataLength) {
    Error(app, "DATA_B3_REQ announces " + std::to_string(m.dataLength) + " bytes but carries " +
                   std::to_string(m.data.size()));
    SendConf(app, m, kIllegalParameter, conf);
    return;
  }
  // toParty holds just the unconfirmed blocks, since confirming one removes it. With maxBlocks 7,
  // an eighth request is refused.
  if (c->toParty.size() >= app.maxBlocks) {
    Error(app, "DATA_B3_REQ beyond the registered " + std::to_string(app.maxBlocks) + " unconfirmed blocks");
    SendConf(app, m, kSendQueueFull, conf);
    return;
  }
  Call::ToParty block;
  block.data.assign(m.data.begin(), m.data.begin() + m.dataLength);
  block.handle = m.dataHandle;
  block.msgNum = m.msgNum;
  c->toParty.push_back(std::move(block));
  PumpCall(*c, 0);
}

void Switchboard::OnDataResp(Application& app, const CapiMessage& m) {
  Call* c = CallByNcci(m.adr);
  if (c == nullptr || c->owner != app.id) return;
  // One response frees one place in the window. The check keeps the unsigned counter from
  // wrapping, which would close the window.
  if (c->indOutstanding > 0) --c->indOutstanding;
  PumpCall(*c, 0);
}

// ---------------------------------------------------------------- B-channel data

void Switchboard::DeliverToParty(Call& c, const uint8_t* data, std::size_t size) {
  const FarParty::Heard heard = c.party->Receive(data, size);
  for (char d : heard.digits) Event("dtmf " + c.name + " " + std::string(1, d));
  for (unsigned from : heard.patterns) Event("pattern " + c.name + " c" + std::to_string(from));
}

void Switchboard::SendFacilityDigits(Call& c, const std::string& digits) {
  Application* app = App(c.owner);
  if (app == nullptr || !c.dtmfListen) return;
  for (char d : digits) {
    OutMessage o;
    o.command = cmd::Facility;
    o.adr = c.dtmfAdr;
    o.facilitySelector = 1;
    o.facilityParameter = {static_cast<uint8_t>(d)};
    SendInd(*app, o);
  }
}

// Moves data both ways.  seconds: clock time since the last tick (0 when
// called on a message, which only matters when the clock is unlimited).
void Switchboard::PumpCall(Call& c, double seconds) {
  if (c.b3state != Call::B3::Active) return;
  Application* app = App(c.owner);
  if (app == nullptr) return;
  const bool unlimited = speed_ == 0;
  // A-law audio is one byte per sample at 8000 samples a second, so speed 2 gives 16000 bytes a
  // second.
  const double rate = 8000.0 * (unlimited ? 1 : speed_);
  const std::size_t block = std::min<std::size_t>(kBlock, app->maxLen);
  // An idle clock does not save up more than two ticks.
  const double cap = std::max(2.0 * block, rate * 0.04);

  // Application to far party: a block is confirmed once it is on the line.
  c.rxBudget = std::min(c.rxBudget + seconds * rate, cap);
  while (!c.toParty.empty() && c.b3state == Call::B3::Active) {
    Call::ToParty& b = c.toParty.front();
    std::size_t n = b.data.size() - b.pos;
    // The cast rounds down and the fraction stays in the budget: 100.6 sends 100 bytes and keeps
    // 0.6.
    if (!unlimited) n = std::min<std::size_t>(n, static_cast<std::size_t>(c.rxBudget));
    if (n == 0) break;
    DeliverToParty(c, b.data.data() + b.pos, n);
    b.pos += n;
    if (!unlimited) c.rxBudget -= static_cast<double>(n);
    // An unfinished block stays at the front with pos advanced. At real time, with no budget saved
    // up, a 400-byte block goes out as 160, 160 and 80 bytes over three 20 ms ticks and is
    // confirmed in the third.
    if (b.pos < b.data.size()) break;
    OutMessage conf;
    conf.command = cmd::DataB3;
    conf.subcommand = cmd::Conf;
    conf.msgNum = b.msgNum;
    conf.adr = c.ncci;
    conf.dataHandle = b.handle;
    std::string trace;
    const Bytes wire = EncodeCapiMessage(conf, static_cast<uint16_t>(app->id), &trace);
    Log("appl " + std::to_string(app->id) + " <- " + trace);
    // b refers to the front element, so the pop waits until the confirmation is encoded. It comes
    // before send_, so that the window has room again once the application hears of it.
    c.toParty.pop_front();
    send_(app->id, wire);
  }

  // Far party to application, never more than the registered unanswered blocks.
  c.txBudget = std::min(c.txBudget + seconds * rate, cap);
  while (c.b3state == Call::B3::Active && c.indOutstanding < app->maxBlocks) {
    FarParty::Produced p;
    if (unlimited && c.party->Queued() > 0) {
      p = c.party->Produce(block, false, false);
    } else if (c.txBudget >= static_cast<double>(block) && (seconds > 0 || !unlimited)) {
      // Real-time clock: silence when there is nothing to say; the
      // unlimited clock only paces the endless test pattern.
      p = c.party->Produce(block, true, !unlimited);
      c.txBudget -= static_cast<double>(p.bytes.size());
    } else {
      break;
    }
    if (!p.facilityDigits.empty()) SendFacilityDigits(c, p.facilityDigits);
    if (!p.bytes.empty()) {
      OutMessage o;
      o.command = cmd::DataB3;
      o.adr = c.ncci;
      o.dataHandle = c.nextHandle++;
      o.data = std::move(p.bytes);
      ++c.indOutstanding;
      // nextHandle has already moved on, so the handle used is one less. The cast keeps this right
      // at the wrap, where 0 minus 1 becomes 65535.
      SendInd(*app, std::move(o), static_cast<uint16_t>(c.nextHandle - 1));
    }
    if (p.playFinished) Event("played " + c.name);
    if (p.keysFinished) Event("keyed " + c.name);
    // An empty result changes neither the window nor the budget, so without this exit the loop
    // would not end.
    if (p.bytes.empty() && p.facilityDigits.empty() && !p.playFinished && !p.keysFinished) break;
  }
}

void Switchboard::Tick() {
  const auto now = EventLoop::Clock::now();
  // Uses measured time, not the nominal 20 ms, so a late tick is made up for within the cap.
  const double seconds = std::chrono::duration<double>(now - lastTick_).count();
  lastTick_ = now;
  std::vector<Call*> active;
  for (auto& [id, c] : calls_)
    if (c->b3state == Call::B3::Active) active.push_back(c.get());
  // The list holds plain pointers, so pruning has to wait until this loop is done.
  for (Call* c : active) PumpCall(*c, seconds);
  PruneEndedCalls();
  tick_ = loop_.After(kTick, [this] { Tick(); });
}

}  // namespace sim
