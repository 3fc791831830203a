#pragma once
// The simulated far end of one call: what it sends into the call (queued
// WAVE audio, keys, raw bytes, the test pattern, silence) and what it does
// with what the call sends it (keeps it, records it, listens for keys and
// for other calls' test patterns).

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/dtmf_tones.h"
#include "sim/test_pattern.h"

namespace sim {

class WaveWriter;

class FarParty {
public:
  explicit FarParty(unsigned callId);
  ~FarParty();

  // Sending.
  enum class ChunkKind { Raw, Play, Key };
  void Queue(std::vector<uint8_t> bytes, ChunkKind kind, char facilityDigit = 0, bool lastOfKeys = false);
  void SetPattern(bool on) { patternOn_ = on; }
  bool PatternOn() const { return patternOn_; }
  std::size_t Queued() const;

  struct Produced {
    std::vector<uint8_t> bytes;
    std::string facilityDigits;  // digits whose key started here
    bool playFinished = false;
    bool keysFinished = false;
  };
  // Up to max bytes: the queue first; then, when allowed, the pattern or silence.
  Produced Produce(std::size_t max, bool patternAllowed, bool fillSilence);
  void ClearQueue();

  // Receiving.
  struct Heard {
    std::string digits;             // in-band keys recognised
    std::vector<unsigned> patterns;  // calls whose pattern was recognised
  };
  Heard Receive(const uint8_t* data, std::size_t size);
  void StartRecording(const std::string& path);  // throws EWaveError
  void StopRecording();
  void WatchPattern(unsigned callId) { patterns_.Watch(callId); }
  const std::vector<uint8_t>& Received() const { return received_; }
  std::size_t ReceivedCount() const { return receivedCount_; }
  std::size_t SentCount() const { return sentCount_; }

private:
  struct Chunk {
    std::vector<uint8_t> bytes;
    std::size_t pos = 0;
    ChunkKind kind = ChunkKind::Raw;
    char digit = 0;
    bool lastOfKeys = false;
    bool started = false;
  };
  std::deque<Chunk> queue_;
  bool patternOn_ = false;
  PatternSource pattern_;
  PatternDetector patterns_;
  DtmfToneDetector detector_;
  std::unique_ptr<WaveWriter> recorder_;
  std::vector<uint8_t> received_;
  std::size_t receivedCount_ = 0;
  std::size_t sentCount_ = 0;
};

}  // namespace sim
