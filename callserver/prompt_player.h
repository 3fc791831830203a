#pragma once
// Prompt playback: prompts become A-law chunks of at most 2048 bytes on one
// queue; a player thread hands them to the legs' gateways at the rate they
// play, so that a key can still cut the rest of a prompt short.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace callserver {

class TPhoneGateway;

// One queued chunk.
struct TWaveInfo {
  int DelayMs = 0;  // pause before this chunk after the audio played before it
  TPhoneGateway* Gateway = nullptr;
  std::vector<std::uint8_t> Data;
  bool Aborted = false;  // under the stack's lock
  int Size() const { return static_cast<int>(Data.size()); }
};

class TPlayStack {
public:
  void Push(std::unique_ptr<TWaveInfo> chunk);
  // The chunk being played; takes the first queued one when none is.
  TWaveInfo* CurrentChunk();
  void ReleaseCurrent();
  bool HasChunks() const;
  // The current chunk was aborted, or nothing plays and nothing is queued.
  bool IsAborted() const;
  // Frees every queued chunk and marks the current one aborted. A chunk
  // being handed to its gateway finishes first: once this returns, no byte
  // of a cut prompt reaches a gateway.
  void AbortAll();
  // Hands the current chunk to its gateway unless it was aborted; false
  // when nothing was written.
  bool WriteCurrent();
  // Counts AbortAll calls: a sequence of prompts that began at one value
  // was interrupted when the value changed.
  std::uint64_t Generation() const { return generation_.load(); }
  std::size_t QueuedCount() const;

private:
  mutable std::mutex lock_;
  std::deque<std::unique_ptr<TWaveInfo>> queue_;
  std::unique_ptr<TWaveInfo> playing_;
  std::atomic<std::uint64_t> generation_{0};
};

// The player thread: sleeps until woken, then writes chunk by chunk into the
// gateways, each chunk when the previous one has played.
class TPlayWaveThread {
public:
  explicit TPlayWaveThread(TPlayStack& stack);
  ~TPlayWaveThread();  // Stop
  TPlayWaveThread(const TPlayWaveThread&) = delete;
  TPlayWaveThread& operator=(const TPlayWaveThread&) = delete;

  void Wake();
  void Idle();
  void Stop();

  // Bytes per second of the pacing; 8000 plays in real time. Tests against
  // the simulated exchange in its fast mode raise it.
  static void SetPlaybackRate(unsigned bytesPerSecond);
  static unsigned PlaybackRate();

private:
  void Run();
  TPlayStack& stack_;
  std::mutex mutex_;  // the process-wide player lock's role: Woken and the wake event
  std::condition_variable cv_;
  bool woken_ = false;
  bool terminated_ = false;
  std::thread thread_;
};

// The file a prompt name stands for: "WAVE/<name>.Wav" below the current
// folder, the name itself when it is a file, else below the program folder.
std::string PromptFileName(const std::string& name);
// The A-law chunks (at most 2048 bytes) of a prompt file (8- or 16-bit PCM
// or A-law, channels mixed down to one); empty when the file cannot be read.
// A file whose format cannot be played gives no chunks and the reason in
// error (which is cleared otherwise).
std::vector<std::vector<std::uint8_t>> ReadPromptChunks(const std::string& fileName, std::string* error = nullptr);
// The prompt names the dialogue plays (spelling units as "SPEAK\\<unit>")
// whose files cannot be found; every name when the WAVE folder is missing.
std::vector<std::string> MissingPrompts();
// Spelling units of a text: CH, SCH, ST and single upper-case characters.
std::vector<std::string> SpeakUnits(const std::string& text);

}  // namespace callserver
