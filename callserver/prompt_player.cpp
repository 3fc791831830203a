#include "callserver/prompt_player.h"

#include <chrono>

#include "callserver/audio_gateway.h"
#include "capi/alaw.h"
#include "capi/wave.h"
#include "platform/files.h"

namespace callserver {

namespace {
std::atomic<unsigned> g_playbackRate{8000};
constexpr int kChunkFrames = 2048;
}  // namespace

// ---- TPlayStack ------------------------------------------------------------------

void TPlayStack::Push(std::unique_ptr<TWaveInfo> chunk) {
  std::lock_guard lock(lock_);
  queue_.push_back(std::move(chunk));
}

TWaveInfo* TPlayStack::CurrentChunk() {
  std::lock_guard lock(lock_);
  if (!playing_ && !queue_.empty()) {
    playing_ = std::move(queue_.front());
    queue_.pop_front();
  }
  return playing_.get();
}

void TPlayStack::ReleaseCurrent() {
  std::lock_guard lock(lock_);
  playing_.reset();
}

bool TPlayStack::HasChunks() const {
  std::lock_guard lock(lock_);
  return !queue_.empty() || playing_;
}

bool TPlayStack::IsAborted() const {
  std::lock_guard lock(lock_);
  if (playing_) return playing_->Aborted;
  return queue_.empty();
}

void TPlayStack::AbortAll() {
  std::lock_guard lock(lock_);
  queue_.clear();
  if (playing_) playing_->Aborted = true;
  ++generation_;
}

std::size_t TPlayStack::QueuedCount() const {
  std::lock_guard lock(lock_);
  return queue_.size() + (playing_ ? 1 : 0);
}

// ---- TPlayWaveThread -------------------------------------------------------------

void TPlayWaveThread::SetPlaybackRate(unsigned bytesPerSecond) { g_playbackRate = bytesPerSecond ? bytesPerSecond : 8000; }
unsigned TPlayWaveThread::PlaybackRate() { return g_playbackRate.load(); }

TPlayWaveThread::TPlayWaveThread(TPlayStack& stack) : stack_(stack), thread_([this] { Run(); }) {}

TPlayWaveThread::~TPlayWaveThread() { Stop(); }

void TPlayWaveThread::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  cv_.notify_one();
}

void TPlayWaveThread::Idle() {
  std::lock_guard lock(mutex_);
  woken_ = false;
}

void TPlayWaveThread::Stop() {
  {
    std::lock_guard lock(mutex_);
    terminated_ = true;
    woken_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void TPlayWaveThread::Run() {
  using Clock = std::chrono::steady_clock;
  // When the audio handed over so far has played out.
  Clock::time_point lastEnd = Clock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return woken_; });
      if (terminated_) return;
    }
    if (!stack_.HasChunks()) {
      std::lock_guard lock(mutex_);
      // A wake between the test and here keeps woken_ set.
      if (!stack_.HasChunks()) woken_ = false;
      continue;
    }
    try {
      TWaveInfo* chunk = stack_.CurrentChunk();
      if (!chunk) continue;
      const Clock::time_point now = Clock::now();
      const Clock::time_point due = lastEnd + std::chrono::milliseconds(chunk->DelayMs);
      Clock::time_point start = now;
      if (now < due) {
        std::unique_lock lock(mutex_);
        cv_.wait_until(lock, due, [this] { return terminated_; });
        if (terminated_) return;
        start = due;
      }
      if (!chunk->Aborted && chunk->Gateway) chunk->Gateway->WriteBytes(chunk->Data.data(), chunk->Size());
      // Pacing from the chunk's start, so that a long pause does not push
      // later chunks back and a late wake does not speed them up.
      lastEnd = start + std::chrono::microseconds(static_cast<long long>(chunk->Size()) * 1000000 /
                                                  static_cast<long long>(g_playbackRate.load()));
      stack_.ReleaseCurrent();
    } catch (...) {
      stack_.ReleaseCurrent();
    }
  }
}

// ---- prompt files ----------------------------------------------------------------

std::string PromptFileName(const std::string& name) {
  const std::string local = platform::ResolvePath("WAVE/" + name + ".Wav");
  if (platform::FileExists(local)) return local;
  const std::string plain = platform::ResolvePath(name);
  if (platform::FileExists(plain)) return plain;
  return platform::ResolvePath(platform::ProgramFolder() + "WAVE/" + name + ".Wav");
}

std::vector<std::vector<std::uint8_t>> ReadPromptChunks(const std::string& fileName) {
  std::vector<std::vector<std::uint8_t>> chunks;
  TWave wave;
  if (wave.OpenForRead(fileName) != wrOk) return chunks;
  // One 16-bit sample per frame read; the buffer takes a full chunk of
  // stereo or wider frames as well.
  std::vector<std::int16_t> buffer(kChunkFrames * 4);
  for (;;) {
    int frames = 0;
    // A file shorter than its header says still plays what it holds.
    const int status = wave.ReadSamples(buffer.data(), kChunkFrames, frames);
    if (frames > 0) {
      std::vector<std::uint8_t> chunk(static_cast<std::size_t>(frames));
      capi::LinearToIsdnALaw(buffer.data(), chunk.data(), chunk.size());
      chunks.push_back(std::move(chunk));
    }
    if (status != wrOk || frames <= 0) break;
  }
  wave.Close();
  return chunks;
}

std::vector<std::string> SpeakUnits(const std::string& text) {
  std::vector<std::string> units;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  for (std::size_t i = 0; i < text.size();) {
    const char c = up(text[i]);
    const char n1 = i + 1 < text.size() ? up(text[i + 1]) : '\0';
    const char n2 = i + 2 < text.size() ? up(text[i + 2]) : '\0';
    if (c == 'C' && n1 == 'H') {
      units.push_back("CH");
      i += 2;
    } else if (c == 'S' && n1 == 'C' && n2 == 'H') {
      units.push_back("SCH");
      i += 3;
    } else if (c == 'S' && n1 == 'T') {
      units.push_back("ST");
      i += 2;
    } else {
      units.push_back(std::string(1, c));
      i += 1;
    }
  }
  return units;
}

}  // namespace callserver
