#pragma once
// Test fixture for the simulated ISDN exchange.
//
// One exchange per test process: libcapi20 reads its configuration
// ($HOME/.capi20rc) once, on the first CAPI call of the process, so the
// fixture must exist before anything touches libcapi20.  Call
// `sim::ExchangeFixture::Instance()` first thing (e.g. in SetUpTestSuite or
// a gtest Environment); it
//   - starts an exchange on a free loopback port in a thread of this process
//     (controllers 1 and 2, two B channels each, DTMF option on, fast mode on),
//   - makes a temporary folder with a `.capi20rc` holding
//     "REMOTE rcapi 127.0.0.1 <port>" and points HOME at it (setenv),
//   - offers control clients that speak the exchange's line protocol over its
//     local socket, exactly as the command-line client and the demo do.
//
// Call ids ("c1", "c2", ...) name calls at the exchange, whether the far party
// called in (`Call`) or an application dialled out (event "outgoing").
//
// Events (the words `Wait` matches; `*` matches any one word, a trailing
// word list may be shorter than the event):
//   incoming <call> <from> <to> <controller>   CONNECT_IND offered to applications
//   nolistener <call>                          nobody listens: call refused (0x3492)
//   alerting <call> <appl>                     an application sent the first ALERT_REQ
//   rejected <call> <appl> <reject>            an application refused (CONNECT_RESP)
//   outgoing <call> <from> <to> <controller>   an application dialled (CONNECT_REQ)
//   connected <call> <appl>                    the call is active (CONNECT_ACTIVE_IND sent)
//   b3up <call> <ncci>                         CONNECT_B3_ACTIVE_IND sent
//   b3down <call> <ncci>                       DISCONNECT_B3_IND sent
//   dtmf <call> <digit>                        the far party got a DTMF digit from the
//                                              call (facility "send DTMF" or in-band tone)
//   keyed <call>                               the far party finished keying
//   played <call>                              the far party finished a WAVE file
//   pattern <call> <fromcall>                  the far party of <call> received the
//                                              test pattern sent by the far party of <fromcall>
//   disconnected <call> <reason>               the call ended; reason as CAPI hex (0x3490 ...)
//   error <appl> <text...>                     an application sent something wrong
//
// <appl> in events is the exchange's number of the application's
// connection (as in the trace), not the number libcapi20 hands out.
//
// Numbers dialled out are answered as scripted with Answer/Busy/NoAnswer/
// Invalid; an unscripted number is answered at once (see SetDefaultParty).
// The exchange offers B1 1 (64 kbit/s transparent), B2 1 (transparent) and
// B3 0 (transparent) only; other B protocols are refused with 0x3001-0x3003.
//
// How the installed libcapi20 behaves with the exchange (see sim/README.md):
//   - capi20_get_message BLOCKS until a message arrives (no 0x1104 on an
//     empty queue): call it only after capi20_waitformessage returned 0.
//   - a DATA_B3_RESP for a handle the library never delivered aborts the
//     process (assertion in capi_return_buffer).
//   - any CAPI_REGISTER error reaches the application as 0x1008.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace sim {

TELVANTO_EXCEPTION(EExchangeError, Exception);

// How the far party keys DTMF.
enum class KeyMode {
  Auto,      // in-band tones, plus facility indications while the application listens for DTMF
  InBand,    // only A-law tones in the audio
  Facility,  // only DTMF facility indications (FACILITY_IND selector 1)
};

struct CallOptions {
  unsigned controller = 0;  // 0: the first controller with a matching listener
  unsigned cip = 16;        // CIP value of the incoming call (16 telephony, 1 speech, 4 audio)
};

// Client of the exchange's control socket (line protocol, see sim/README.md).
// Methods throw EExchangeError when the exchange answers "ERR ...", or when
// it does not answer within 30 s (plus a wait's own timeout; the client is
// closed then).  One client serves one thread at a time (calls are
// serialised by a mutex).
// Each client has its own event cursor: Wait returns each event once.
class ControlClient {
public:
  explicit ControlClient(const std::string& socketPath);
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // One command line; returns the reply text after "OK".
  std::string Command(const std::string& line);
  // The same, collecting the data lines of a multi-line answer (status, help, log, events).
  std::string Command(const std::string& line, std::vector<std::string>& data);

  // The far party <from> calls <to>; returns the call id.  from "-" calls
  // with presentation restricted (no number).
  std::string Call(const std::string& from, const std::string& to, const CallOptions& options = {});
  void Keys(const std::string& call, const std::string& keys, KeyMode mode = KeyMode::Auto);
  void Play(const std::string& call, const std::string& waveFile);
  // Records everything the call sends its far party from now on (A-law WAVE,
  // 8 kHz, codes in the ordinary G.711 bit order); the file is valid at any
  // moment and complete when the call ends or StopRecord is called.
  void Record(const std::string& call, const std::string& waveFile);
  void StopRecord(const std::string& call);
  // The far party sends its test pattern until stopped / the call ends.
  void Pattern(const std::string& call, bool on = true);
  // Raw bytes the far party sends into the call (after anything queued), as
  // the B channel carries them: A-law least significant bit first.
  void Send(const std::string& call, const std::vector<uint8_t>& bytes);
  // Every byte the far party of <call> has received from the call so far
  // (as on the B channel, like Send).
  std::vector<uint8_t> Received(const std::string& call);
  // Bytes the far party still has queued to send (play, keys, Send).
  std::size_t Queued(const std::string& call);

  // Scripted parties for outgoing calls (delay: after CONNECT_CONF).
  void Answer(const std::string& number, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  void Busy(const std::string& number);
  // Rings; ends with 0x3493 after timeout when given (0: rings until hung up).
  void NoAnswer(const std::string& number, std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  void Invalid(const std::string& number);
  // "answer", "busy", "noanswer" or "invalid": what unscripted numbers do.
  void SetDefaultParty(const std::string& behaviour);

  // The far party hangs up now, or after `after`.
  void Hangup(const std::string& call, std::chrono::milliseconds after = std::chrono::milliseconds(0));
  // RESET_B3_IND for the call's B3 connection.
  void ResetB3(const std::string& call);

  // Blocks until an event matching `event` (words, `*` wildcard) occurs after
  // this client's previous match; returns the whole event line.  Throws
  // EExchangeError on timeout.
  std::string Wait(const std::string& event, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Multi-line text: controllers, applications, calls.
  std::string Status();

  // Fast: the far parties' data goes as fast as the application answers
  // DATA_B3_IND, and DATA_B3_REQ is confirmed at once; slow: 8000 bytes per
  // second.  The endless test pattern always runs at the real-time rate.
  void SetFastMode(bool fast);
  // B-channel clock as a factor: 0 as fast mode, 1 real time, n n times real time.
  void SetSpeed(unsigned factor);
  // DTMF option of the controller's profile (0: all controllers).
  void SetDtmf(bool on, unsigned controller = 0);
  // Hangs up every call, forgets scripts, back to defaults (fast mode on,
  // DTMF on, default party "answer"), clears the event journal and the log.
  void Reset();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class ExchangeFixture {
public:
  // The exchange of this process; created on the first call.
  static ExchangeFixture& Instance();

  // Client shared by the tests of this process (serialised by its mutex).
  ControlClient& Control();
  // A client of its own, e.g. for a thread that waits while another commands.
  std::unique_ptr<ControlClient> NewControl() const;

  // Every message in CAPI trace form plus the exchange's error lines.
  std::string Log() const;
  void SetFastMode(bool fast);
  // As ControlClient::Reset; call it in SetUp so tests do not see each other.
  void Reset();

  // Takes the exchange down (every connection closes, as when a router
  // reboots) and brings it up again on the same port and control socket,
  // with a fresh call model. Control clients from before the stop are dead;
  // Control() is a new one after StartExchange.
  void StopExchange();
  void StartExchange();
  bool ExchangeRunning() const;
  // The exchange stops answering, as when its process is stopped (SIGSTOP):
  // connections stay open, nothing is read or answered, control clients
  // included, until Thaw (StopExchange thaws it too).
  void Freeze();
  // As Exchange::FreezeAt: held once the nth message of that name comes in.
  void FreezeAt(const std::string& message, unsigned nth = 1);
  bool Held() const;
  void Thaw();

  uint16_t Port() const;
  const std::string& Home() const;         // the temporary HOME with .capi20rc
  const std::string& ControlPath() const;  // the control socket
  const std::string& TempDir() const;      // scratch folder for WAVE files

  ~ExchangeFixture();
  ExchangeFixture(const ExchangeFixture&) = delete;
  ExchangeFixture& operator=(const ExchangeFixture&) = delete;

private:
  ExchangeFixture();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
