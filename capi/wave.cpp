/*
 * Reads and writes WAVE files through one stdio stream, with the header fields kept as members.
 * For writing, SetFormat comes before OpenForWrite, which puts down a header with an empty data
 * size; WriteSamples adds up the bytes and Close rewrites the header with the totals. For reading,
 * OpenForRead takes the format from the file and stops at the first data byte, and ReadSamples
 * goes on from there. The format members outlive Close, so a file written after one was read takes
 * over its format unless SetFormat is called in between.
 */
#include "capi/wave.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// These helpers go byte by byte, so the file is little-endian whatever the byte order of the
// machine.
void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t GetU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Others may read the file while we read it, but not write it.
bool LockForReading(int fd) {
  // Start and length of zero cover the whole file. The lock belongs to the open file description
  // and ends when Close closes the stream.
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

TWave::~TWave() { Close(); }

void TWave::SetFormat(int Channels, int SampleRate, bool Bits16) {
  if (isOpen_) return;
  formatTag_ = 1;
  channels_ = static_cast<std::uint16_t>(Channels);
  sampleRate_ = static_cast<std::uint32_t>(SampleRate);
  blockAlign_ = static_cast<std::uint16_t>(Bits16 ? Channels * 2 : Channels);
  bitsPerSample_ = Bits16 ? 16 : 8;
  // Two channels of 16 bits at 8000 give a block of 4 bytes and 32000 bytes per second.
  byteRate_ = std::uint32_t(blockAlign_) * sampleRate_;
}

int TWave::FrameBytes() const {
  // Whole bytes per sample, so that an unusual width never reads more per
  // frame than it counts.
  return channels_ * std::max(1, (bitsPerSample_ + 7) / 8);
}

// Writes at the current position, so Close has to seek to the start first.
bool TWave::WriteHeader() {
  std::array<std::uint8_t, 44> h{};
  std::memcpy(&h[0], "RIFF", 4);
  PutU32(&h[4], riffSize_);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  PutU32(&h[16], fmtSize_);
  PutU16(&h[20], formatTag_);
  PutU16(&h[22], channels_);
  PutU32(&h[24], sampleRate_);
  PutU32(&h[28], byteRate_);
  PutU16(&h[32], blockAlign_);
  PutU16(&h[34], bitsPerSample_);
  std::memcpy(&h[36], "data", 4);
  PutU32(&h[40], dataSize_);
  return std::fwrite(h.data(), 1, h.size(), file_) == h.size();
}

int TWave::OpenForWrite(const std::string& FileName) {
  Close();
  file_ = std::fopen(FileName.c_str(), "wb+");
  if (!file_) return wrCreateError;
  isOpen_ = true;
  writing_ = true;
  fileName_ = FileName;
  fmtSize_ = 16;
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 before any data.
  riffSize_ = 36;
  dataSize_ = 0;
  framesRead_ = 0;
  // The file stays open after this failure, until Close or the destructor.
  if (!WriteHeader()) return wrWriteError;
  return wrOk;
}

int TWave::WriteSamples(const void* Buffer, int Count, int& Bytes) {
  Bytes = 0;
  if (!isOpen_) return wrNotOpen;
  if (!writing_) return wrNotWriting;
  if (Count <= 0) return wrOk;
  const std::size_t n = std::size_t(Count) * blockAlign_;
  const std::size_t written = std::fwrite(Buffer, 1, n, file_);
  // Counts what was really written, so after a short write the header still matches the file.
  dataSize_ += static_cast<std::uint32_t>(written);
  riffSize_ += static_cast<std::uint32_t>(written);
  Bytes = static_cast<int>(written);
  return written == n ? wrOk : wrWriteError;
}

int TWave::OpenForRead(const std::string& FileName) {
  Close();
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return wrOpenReadError;
  if (!LockForReading(fd)) {
    ::close(fd);
    return wrOpenReadError;
  }
  // From here the stream owns the descriptor; only the failures up to this point close it by hand.
  file_ = ::fdopen(fd, "rb");
  if (!file_) {
    ::close(fd);
    return wrOpenReadError;
  }
  isOpen_ = true;
  writing_ = false;
  fileName_ = FileName;
  framesRead_ = 0;
  // Stays 0 unless a "data" chunk is found, so after a failed parse ReadSamples delivers no
  // frames.
  dataSize_ = 0;

  std::array<std::uint8_t, 36> h{};
  if (std::fread(h.data(), 1, h.size(), file_) != h.size()) return wrReadError;
  if (std::memcmp(&h[0], "RIFF", 4) != 0) return wrNoRiff;
  riffSize_ = GetU32(&h[4]);
  fmtSize_ = GetU32(&h[16]);
  formatTag_ = GetU16(&h[20]);
  channels_ = GetU16(&h[22]);
  sampleRate_ = GetU32(&h[24]);
  byteRate_ = GetU32(&h[28]);
  blockAlign_ = GetU16(&h[32]);
  bitsPerSample_ = GetU16(&h[34]);

  // Behind the format chunk, then chunk by chunk up to "data".
  long pos = static_cast<long>(fmtSize_) + 20;
  if (fmtSize_ > 0x7FFFFFF0u || std::fseek(file_, pos, SEEK_SET) != 0) return wrReadError;
  for (;;) {
    std::array<std::uint8_t, 8> ch{};
    if (std::fread(ch.data(), 1, ch.size(), file_) != ch.size()) break;  // no "data": empty
    const std::uint32_t size = GetU32(&ch[4]);
    if (std::memcmp(&ch[0], "data", 4) == 0) {
      dataSize_ = size;
      break;
    }
    // A chunk size that does not move forward (or overflows the position)
    // would repeat the search forever.
    const long long next = static_cast<long long>(pos) + 8 + size;
    // A chunk at 36 with 26 bytes of content puts the next header at 36 + 8 + 26 = 70.
    if (next <= pos || next > 0x7FFFFFFFLL) return wrReadError;
    pos = static_cast<long>(next);
    if (std::fseek(file_, pos, SEEK_SET) != 0) return wrReadError;
  }
  return wrOk;
}

std::uint32_t TWave::SampleCount() const {
  const int fb = FrameBytes();
  return fb > 0 ? dataSize_ / static_cast<std::uint32_t>(fb) : 0;
}

int TWave::ReadSamples(void* Buffer, int Count, int& Frames) {
  Frames = 0;
  if (!isOpen_) return wrNotOpen;
  const std::uint32_t total = SampleCount();
  // The limit keeps chunks behind the data from being read as sound: with 500 frames in all and
  // 480 read, a request for 160 gets 20 and wrOk.
  const std::uint32_t left = total > framesRead_ ? total - framesRead_ : 0;
  const std::uint32_t want = Count > 0 ? std::min<std::uint32_t>(static_cast<std::uint32_t>(Count), left) : 0;
  if (want == 0) return wrOk;
  const std::size_t fb = static_cast<std::size_t>(FrameBytes());
  const std::size_t got = std::fread(Buffer, 1, want * fb, file_);
  // Only whole frames count; a file shorter than its data size gives wrReadError along with the
  // frames it had.
  const std::uint32_t frames = static_cast<std::uint32_t>(got / fb);
  framesRead_ += frames;
  Frames = static_cast<int>(frames);
  return frames == want ? wrOk : wrReadError;
}

int TWave::Close() {
  if (!isOpen_ && !file_) return wrOk;
  int result = wrOk;
  if (writing_ && file_) {
    if (std::fseek(file_, 0, SEEK_SET) != 0)
      result = wrReadError;
    else if (!WriteHeader())
      result = wrWriteError;
  }
  // A failed close replaces an earlier result. The members are reset in either case, so a second
  // Close returns wrOk.
  if (file_ && std::fclose(file_) != 0) result = wrCloseError;
  file_ = nullptr;
  isOpen_ = false;
  writing_ = false;
  fileName_.clear();
  return result;
}
