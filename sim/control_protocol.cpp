/*
 * Parses one line of text into a ControlRequest and carries it out as calls on a Switchboard.
 * ParseControlLine splits the line into words and takes out the options; RunControlCommand then
 * branches on the first word, checks that enough words follow before it indexes them, and returns
 * the final "OK" line, with longer answers going into data. Bad input is thrown as EExchangeError
 * by the small helpers, so turning it into an "ERR" line is left to the caller. Nothing is kept
 * between calls except what the Switchboard itself holds.
 */
#include "sim/control_protocol.h"

#include <sstream>

#include "platform/text.h"
#include "sim/exchange_fixture.h"
#include "sim/switchboard.h"

namespace sim {
namespace {

// Stream extraction skips runs of whitespace, so no word is ever empty and a blank line gives an
// empty vector.
std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Base 0 lets the prefix choose the radix: "16" and "0x10" both give 16, and "010" gives 8.
unsigned Number(const std::string& word, const char* what) {
  try {
    std::size_t used = 0;
    const unsigned long v = std::stoul(word, &used, 0);
    // stoul stops quietly at the first character it can't use, so "12ms" would pass as 12 without
    // the length test. The throw lands in the handler below, which gives it the same message as an
    // empty or overflowing number.
    if (used != word.size() || v > 0xFFFFFFFFul) throw std::invalid_argument(word);
    return static_cast<unsigned>(v);
  } catch (const std::exception&) {
    throw EExchangeError(std::string(what) + " must be a number: " + text::Utf8ToCp1252(word));
  }
}

// n counts the command word too: after Need(r, 3, ...) the indexes 0 to 2 are valid.
void Need(const ControlRequest& r, std::size_t n, const char* usage) {
  if (r.words.size() < n) throw EExchangeError(std::string("usage: ") + usage);
}

// Two digits make one byte, high digit first and in either case: "0aFF" gives 0x0A, 0xFF. An empty
// string gives no bytes.
Bytes FromHex(const std::string& hex) {
  if (hex.size() % 2) throw EExchangeError("hex bytes come in pairs of digits");
  Bytes out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    // Both digits are tested because stoul alone would take "1g" as 1 or "+5" as 5. The casts
    // matter since isxdigit is undefined for negative char values.
    if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
      throw EExchangeError("not hex: " + text::Utf8ToCp1252(pair));
    out.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  }
  return out;
}

bool OnOff(const std::string& w) {
  if (w == "on") return true;
  if (w == "off") return false;
  throw EExchangeError("on or off, not " + text::Utf8ToCp1252(w));
}

}  // namespace

// Options may stand anywhere among the words: "call 100 200 cip=4" gives the words call, 100, 200
// and sets cip to 4. An option with a bad number throws instead of falling back to its default.
ControlRequest ParseControlLine(const std::string& line) {
  ControlRequest r;
  for (const std::string& w : Split(line)) {
    const auto eq = w.find('=');
    // A word that starts with "=" or has an unknown key stays an ordinary word, so arguments
    // containing "=" get through.
    if (eq != std::string::npos && eq > 0) {
      const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
      if (key == "timeout") { r.timeoutMs = Number(value, "timeout"); continue; }
      if (key == "ctrl") { r.controller = Number(value, "ctrl"); continue; }
      if (key == "cip") { r.cip = Number(value, "cip"); continue; }
    }
    r.words.push_back(w);
  }
  // The rest of the line after the second word, as typed.
  std::size_t pos = 0;
  // Each pass skips blanks and then one word, leaving pos on the blank after it, or npos at the
  // end of the line. For "play 3 my file.wav" pos ends at 6 and rest becomes "my file.wav".
  // Cutting from the raw line keeps repeated spaces inside a file name, which joining the split
  // words would lose.
  for (int word = 0; word < 2 && pos != std::string::npos; ++word) {
    pos = line.find_first_not_of(" \t", pos);
    if (pos != std::string::npos) pos = line.find_first_of(" \t", pos);
  }
  if (pos != std::string::npos) {
    pos = line.find_first_not_of(" \t", pos);
    if (pos != std::string::npos) {
      r.rest = line.substr(pos);
      while (!r.rest.empty() && (r.rest.back() == ' ' || r.rest.back() == '\t')) r.rest.pop_back();
    }
  }
  return r;
}

// The pattern is compared word by word as a prefix: "a *" matches "a b c" but not "a", since "*"
// still needs a word to stand for. An empty pattern matches every event.
bool EventMatches(const std::string& event, const std::vector<std::string>& pattern) {
  const std::vector<std::string> words = Split(event);
  if (pattern.size() > words.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != "*" && pattern[i] != words[i]) return false;
  return true;
}

std::vector<std::string> ControlHelp() {
  return {
      "call <from> <to> [ctrl=n] [cip=n]   the far party <from> (\"-\": withheld) calls <to>; answers the call id",
      "keys <call> <digits> [auto|inband|facility]   the far party keys DTMF",
      "play <call> <file.wav>              the far party plays a WAVE file into the call",
      "record <call> <file.wav>|stop       record what the call sends the far party",
      "pattern <call> on|off               the far party sends its test pattern",
      "send <call> <hex>                   the far party sends these A-law bytes",
      "received <call>                     what the far party received, as hex",
      "queued <call>                       bytes the far party still has to send",
      "answer <number> [delay ms]          dialling <number> is answered",
      "busy <number>                       dialling <number> finds it busy",
      "noanswer <number> [timeout ms]      dialling <number> rings (ends with no answer after the timeout)",
      "invalid <number>                    dialling <number> finds no such number",
      "default answer|busy|noanswer|invalid   what unscripted numbers do",
      "hangup <call> [after ms]            the far party hangs up (now or later)",
      "resetb3 <call>                      RESET_B3_IND to the application",
      "wait <event words> [timeout=ms]     wait for an event (\"*\" matches any word)",
      "events                              the events since the last reset",
      "status                              controllers, applications, calls",
      "fast on|off|<factor>                B-channel clock: unlimited, real time or n times real time",
      "dtmf on|off [ctrl=n]                the DTMF option of the controllers",
      "log [n]                             the last n lines of the trace",
      "reset                               hang up everything and forget scripts, events and the trace",
  };
}

// req.words must hold at least one word, because w[0] is read at once; a blank line parses to none
// and has to be filtered out before this call.
std::string RunControlCommand(Switchboard& board, const ControlRequest& req, std::vector<std::string>& data) {
  const std::vector<std::string>& w = req.words;
  const std::string& c = w[0];
  if (c == "help") {
    data = ControlHelp();
  } else if (c == "call") {
    Need(req, 3, "call <from> <to> [ctrl=n] [cip=n]");
    return "OK " + board.PlaceCall(w[1], w[2], req.controller, req.cip);
  } else if (c == "keys") {
    Need(req, 3, "keys <call> <digits> [auto|inband|facility]");
    KeyMode mode = KeyMode::Auto;
    // Leaving the mode out and writing "auto" come to the same thing; an unknown mode is refused
    // before any key is sent.
    if (w.size() > 3) {
      if (w[3] == "inband") mode = KeyMode::InBand;
      else if (w[3] == "facility") mode = KeyMode::Facility;
      else if (w[3] != "auto") throw EExchangeError("key mode is auto, inband or facility");
    }
    board.Keys(w[1], w[2], mode);
  } else if (c == "play") {
    Need(req, 3, "play <call> <file.wav>");
    // The name comes from rest, not w[2], so that it may contain spaces.
    board.Play(w[1], req.rest);
  } else if (c == "record") {
    Need(req, 3, "record <call> <file.wav>|stop");
    // The whole rest is compared, so a file called "stop 1.wav" is still recorded to.
    if (req.rest == "stop") board.StopRecord(w[1]);
    else board.Record(w[1], req.rest);
  } else if (c == "pattern") {
    Need(req, 3, "pattern <call> on|off");
    board.Pattern(w[1], OnOff(w[2]));
  } else if (c == "send") {
    Need(req, 3, "send <call> <hex>");
    board.Send(w[1], FromHex(w[2]));
  } else if (c == "received") {
    Need(req, 2, "received <call>");
    static const char kDigits[] = "0123456789abcdef";
    const Bytes b = board.Received(w[1]);
    std::string hex;
    hex.reserve(b.size() * 2);
    for (uint8_t x : b) {
      // High half first: 0xA5 becomes "a5", the order FromHex reads.
      hex.push_back(kDigits[x >> 4]);
      hex.push_back(kDigits[x & 15]);
    }
    return "OK " + std::to_string(b.size()) + " " + hex;
  } else if (c == "queued") {
    Need(req, 2, "queued <call>");
    return "OK " + std::to_string(board.Queued(w[1]));
  } else if (c == "answer" || c == "busy" || c == "noanswer" || c == "invalid") {
    Need(req, 2, "answer|busy|noanswer|invalid <number> [ms]");
    // The last arm needs no test of its own, as the enclosing condition admits just these four
    // words.
    const auto behaviour = c == "answer" ? Switchboard::Behaviour::Answer
                           : c == "busy" ? Switchboard::Behaviour::Busy
                           : c == "noanswer" ? Switchboard::Behaviour::NoAnswer
                                             : Switchboard::Behaviour::Invalid;
    const unsigned ms = w.size() > 2 ? Number(w[2], "delay") : 0;
    board.Script(w[1], behaviour, std::chrono::milliseconds(ms));
  } else if (c == "default") {
    Need(req, 2, "default answer|busy|noanswer|invalid");
    if (w[1] == "answer") board.SetDefault(Switchboard::Behaviour::Answer);
    else if (w[1] == "busy") board.SetDefault(Switchboard::Behaviour::Busy);
    else if (w[1] == "noanswer") board.SetDefault(Switchboard::Behaviour::NoAnswer);
    else if (w[1] == "invalid") board.SetDefault(Switchboard::Behaviour::Invalid);
    else throw EExchangeError("default answer|busy|noanswer|invalid");
  } else if (c == "hangup") {
    Need(req, 2, "hangup <call> [after ms]");
    board.Hangup(w[1], std::chrono::milliseconds(w.size() > 2 ? Number(w[2], "delay") : 0));
  } else if (c == "resetb3") {
    Need(req, 2, "resetb3 <call>");
    board.ResetB3(w[1]);
  } else if (c == "status") {
    data = board.Status();
  } else if (c == "fast") {
    Need(req, 2, "fast on|off|<factor>");
    // Speed 0 stands for unlimited and 1 for real time, so "fast 0" equals "fast on" and "fast 1"
    // equals "fast off".
    if (w[1] == "on") board.SetSpeed(0);
    else if (w[1] == "off") board.SetSpeed(1);
    else board.SetSpeed(Number(w[1], "factor"));
  } else if (c == "dtmf") {
    Need(req, 2, "dtmf on|off [ctrl=n]");
    // Without ctrl= the controller passed here is 0, the default in ControlRequest.
    board.SetDtmf(OnOff(w[1]), req.controller);
  } else {
    throw EExchangeError("unknown command " + c + " (try help)");
  }
  return "OK";
}

}  // namespace sim
