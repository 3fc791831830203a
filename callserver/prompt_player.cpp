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

bool TPlayStack::WriteCurrent() {
  // The test and the write under one lock: AbortAll between them would
  // let a cut chunk reach the caller.
  std::lock_guard lock(lock_);
  if (!playing_ || playing_->Aborted || !playing_->Gateway) return false;
  playing_->Gateway->WriteBytes(playing_->Data.data(), playing_->Size());
  return true;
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
      // Pacing from the chunk's start, so that a long pause does not push
      // later chunks back and a late wake does not speed them up. A cut
      // chunk sent nothing and takes no time on the line.
      if (stack_.WriteCurrent())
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

namespace {

// The formats a prompt may have: 8-bit (unsigned) or 16-bit PCM, or A-law,
// each with up to kMaxPromptChannels channels that are mixed down to one.
constexpr int kMaxPromptChannels = 8;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatALaw = 6;

std::uint8_t ReverseBits(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Why the player cannot play a file of this format; empty when it can.
std::string UnplayableReason(const TWave& wave) {
  const int bits = wave.BitsPerSample();
  const int channels = wave.Channels();
  if (channels < 1 || channels > kMaxPromptChannels)
    return std::to_string(channels) + " Kan\xe4le (erlaubt 1 bis " + std::to_string(kMaxPromptChannels) + ")";
  if (wave.FormatTag() == kFormatPcm && (bits == 8 || bits == 16)) return {};
  if (wave.FormatTag() == kFormatALaw && bits == 8) return {};
  return "Format " + std::to_string(wave.FormatTag()) + " mit " + std::to_string(bits) +
         " Bit (erlaubt PCM mit 8 oder 16 Bit, A-law)";
}

// One frame of the file mixed down to a 16-bit sample.
std::int16_t MixFrame(const std::uint8_t* frame, int channels, int bits, bool alaw) {
  long sum = 0;
  for (int c = 0; c < channels; ++c) {
    if (alaw)
      sum += IsdnALawToLinear(ReverseBits(frame[c]));  // G.711 order in the file
    else if (bits == 8)
      sum += (static_cast<int>(frame[c]) - 128) * 256;
    else
      sum += static_cast<std::int16_t>(frame[2 * c] | frame[2 * c + 1] << 8);
  }
  return static_cast<std::int16_t>(sum / channels);
}

}  // namespace

std::vector<std::vector<std::uint8_t>> ReadPromptChunks(const std::string& fileName, std::string* error) {
  std::vector<std::vector<std::uint8_t>> chunks;
  if (error) error->clear();
  TWave wave;
  if (wave.OpenForRead(fileName) != wrOk) return chunks;
  if (const std::string reason = UnplayableReason(wave); !reason.empty()) {
    if (error) *error = reason;
    wave.Close();
    return chunks;
  }
  const int channels = wave.Channels();
  const int bits = wave.BitsPerSample();
  const bool alaw = wave.FormatTag() == kFormatALaw;
  // Sized from the file's real frame size: a read of kChunkFrames frames
  // writes that many frames of every channel.
  const std::size_t frameBytes = static_cast<std::size_t>(wave.FrameBytes());
  std::vector<std::uint8_t> buffer(kChunkFrames * frameBytes);
  std::vector<std::int16_t> mono(kChunkFrames);
  for (;;) {
    int frames = 0;
    // A file shorter than its header says still plays what it holds.
    const int status = wave.ReadSamples(buffer.data(), kChunkFrames, frames);
    if (frames > 0) {
      for (int i = 0; i < frames; ++i)
        mono[static_cast<std::size_t>(i)] =
            MixFrame(buffer.data() + static_cast<std::size_t>(i) * frameBytes, channels, bits, alaw);
      std::vector<std::uint8_t> chunk(static_cast<std::size_t>(frames));
      capi::LinearToIsdnALaw(mono.data(), chunk.data(), chunk.size());
      chunks.push_back(std::move(chunk));
    }
    if (status != wrOk || frames <= 0) break;
  }
  wave.Close();
  return chunks;
}

std::vector<std::string> MissingPrompts() {
  static const char* const kNames[] = {"PAUSE",    "JINGLE",   "PASSWORD", "WRONGPASS", "CALLBACK",  "WELCOME",
                                       "WDIAL",    "WBOOK",    "BOOK",     "BOOK1_9",   "CANCEL",    "MENU",
                                       "MENU0",    "MENU1",    "DIAL",     "CHOOSE",    "PhoneNo",   "MobileNo",
                                       "PrivatNo", "0FOUND",   "CONNECT",  "BEEP",      "BUSY",      "NOCONNECTION",
                                       "XNUMBER",  "WHICH_MSN", "XEnter"};
  std::vector<std::string> names(std::begin(kNames), std::end(kNames));
  for (char c = '0'; c <= '9'; ++c) names.push_back(std::string("SPEAK\\") + c);
  for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string("SPEAK\\") + c);
  for (const char* unit : {"CH", "SCH", "ST"}) names.push_back(std::string("SPEAK\\") + unit);
  std::vector<std::string> missing;
  for (const std::string& name : names)
    if (!platform::FileExists(PromptFileName(name))) missing.push_back(name);
  return missing;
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
