/*
 * Keeps both directions of one simulated call end. Queue adds chunks that Produce cuts into blocks
 * of the size asked for, filling up with the pattern or silence once the queue is empty. Receive
 * hands incoming bytes to the store, the recorder and both detectors, and returns what was
 * recognised in that block.
 */
#include "sim/far_party.h"

#include <algorithm>

#include "sim/alaw.h"
#include "sim/wave_file.h"

namespace sim {
namespace {
// What a party keeps of what it hears (a test reads it back); beyond this,
// only counting, recording and listening go on.
constexpr std::size_t kKeepLimit = 64u << 20;
}  // namespace

FarParty::FarParty(unsigned callId) : pattern_(callId) {}
FarParty::~FarParty() = default;

void FarParty::Queue(std::vector<uint8_t> bytes, ChunkKind kind, char facilityDigit, bool lastOfKeys) {
  Chunk c;
  c.bytes = std::move(bytes);
  c.kind = kind;
  c.digit = facilityDigit;
  c.lastOfKeys = lastOfKeys;
  queue_.push_back(std::move(c));
}

std::size_t FarParty::Queued() const {
  std::size_t n = 0;
  for (const Chunk& c : queue_) n += c.bytes.size() - c.pos;
  return n;
}

void FarParty::ClearQueue() { queue_.clear(); }

FarParty::Produced FarParty::Produce(std::size_t max, bool patternAllowed, bool fillSilence) {
  Produced p;
  // With max 160 and chunks of 100 and 200 bytes, the first is used up and 60 bytes come from the
  // second, whose pos stays at 60 for the next call. A chunk without bytes is popped at once but
  // still reports its digit and finish flags.
  while (!queue_.empty() && p.bytes.size() < max) {
    Chunk& c = queue_.front();
    // The started flag makes a digit appear once, even when its chunk is spread over several
    // calls.
    if (!c.started) {
      c.started = true;
      if (c.digit != 0) p.facilityDigits.push_back(c.digit);
    }
    const std::size_t n = std::min(max - p.bytes.size(), c.bytes.size() - c.pos);
    p.bytes.insert(p.bytes.end(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.pos),
                   c.bytes.begin() + static_cast<std::ptrdiff_t>(c.pos + n));
    c.pos += n;
    if (c.pos < c.bytes.size()) break;
    if (c.kind == ChunkKind::Play) p.playFinished = true;
    if (c.kind == ChunkKind::Key && c.lastOfKeys) p.keysFinished = true;
    queue_.pop_front();
  }
  if (p.bytes.size() < max && queue_.empty()) {
    const std::size_t old = p.bytes.size();
    if (patternAllowed && patternOn_) {
      p.bytes.resize(max);
      pattern_.Fill(p.bytes.data() + old, max - old);
    } else if (fillSilence) {
      p.bytes.resize(max, kLineALawSilence);
    }
  }
  sentCount_ += p.bytes.size();
  return p;
}

FarParty::Heard FarParty::Receive(const uint8_t* data, std::size_t size) {
  Heard h;
  receivedCount_ += size;
  if (received_.size() < kKeepLimit)
    received_.insert(received_.end(), data, data + std::min(size, kKeepLimit - received_.size()));
  if (recorder_) recorder_->Append(data, size);
  h.digits = detector_.Feed(data, size);
  h.patterns = patterns_.Feed(data, size);
  return h;
}

// The new writer is built before the old one is replaced, so if opening throws, a running
// recording goes on.
void FarParty::StartRecording(const std::string& path) { recorder_ = std::make_unique<WaveWriter>(path); }

void FarParty::StopRecording() { recorder_.reset(); }

}  // namespace sim
