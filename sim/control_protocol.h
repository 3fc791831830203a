#pragma once
// The control interface's line protocol: one command per line, answered by
// zero or more data lines ("| text") and a final "OK [text]" or "ERR text".

#include <string>
#include <vector>

namespace sim {

class Switchboard;

struct ControlRequest {
  std::vector<std::string> words;  // without key=value options
  std::string rest;                // the line after the second word (file names with spaces)
  unsigned timeoutMs = 10000;      // timeout=ms
  unsigned controller = 0;         // ctrl=n
  unsigned cip = 16;               // cip=n
};

ControlRequest ParseControlLine(const std::string& line);

// True when the event's words start with `pattern` ("*" matches any word).
bool EventMatches(const std::string& event, const std::vector<std::string>& pattern);

// Runs every command but wait/reset/log/events; returns the final line.
std::string RunControlCommand(Switchboard& board, const ControlRequest& req, std::vector<std::string>& data);

// The text of "help".
std::vector<std::string> ControlHelp();

}  // namespace sim
