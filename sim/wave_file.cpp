/*
 * Turns WAVE files into the A-law bytes held in memory and back, mirroring the bits of every code
 * on the way. Reading takes in the whole file, walks its chunks up to the sample data, then copies
 * 8 kHz mono A-law code for code or decodes, mixes, resamples and encodes anew. Writing appends
 * mirrored bytes and rewrites the 44-byte header from a running byte count, moving the file
 * position to the start and back each time.
 */
#include "sim/wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "platform/read_whole_file.h"
#include "platform/text.h"
#include "sim/alaw.h"

namespace sim {
namespace {

// The top byte is cast before its shift: as a plain int, a value from 0x80 on would be shifted
// into the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr std::size_t kHeaderSize = 44;
constexpr std::int64_t kMaxWaveFile = std::int64_t{256} << 20;  // over an hour even as 48 kHz stereo PCM

void BuildHeader(uint8_t* h, uint32_t dataSize) {
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own tag and size field, so 44 - 8 = 36 header bytes count besides
  // the data.
  Put32(h + 4, 36 + dataSize);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 6);  // A-law
  Put16(h + 22, 1);
  Put32(h + 24, 8000);
  Put32(h + 28, 8000);
  Put16(h + 32, 1);
  Put16(h + 34, 8);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataSize);
}

}  // namespace

std::vector<uint8_t> ReadWaveAsALaw(const std::string& path) {
  const std::string shown = text::Utf8ToCp1252(path);  // messages are engine text
  // The exchange reads the file on its only thread: a FIFO or a device such
  // as /dev/zero would stall every call, a huge file exhaust memory.
  std::optional<std::string> bytes;
  try {
    bytes = platform::ReadWholeFile(path, kMaxWaveFile);
  } catch (const Exception& e) {
    throw EWaveError(e.Message());  // names the file and why
  }
  if (!bytes) throw EWaveError("cannot open WAVE file " + shown);
  const std::vector<uint8_t> file(bytes->begin(), bytes->end());
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    throw EWaveError(shown + " is not a WAVE file");
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  bool haveFormat = false;
  const uint8_t* data = nullptr;
  std::size_t dataSize = 0;
  std::size_t pos = 12;
  while (pos + 8 <= file.size()) {
    const uint8_t* chunk = file.data() + pos;
    std::size_t size = U32(chunk + 4);
    // Cannot wrap below zero, as the loop condition leaves at least 8 bytes after pos.
    const std::size_t avail = file.size() - pos - 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > avail) throw EWaveError(shown + ": bad fmt chunk");
      format = U16(chunk + 8);
      channels = U16(chunk + 10);
      rate = U32(chunk + 12);
      bits = U16(chunk + 22);
      // The sub-format starts 24 bytes into the chunk body and its first two bytes are the plain
      // format code, hence at least 24 + 2 = 26 bytes.
      if (format == 0xFFFE && size >= 26) format = U16(chunk + 32);  // extensible: sub-format
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // A writer that never closed its file leaves the size short or huge.
      if (size > avail) size = avail;
      data = chunk + 8;
      dataSize = size;
      break;
    }
    if (size > avail) break;
    // Chunks start at even offsets: a body of 5 bytes moves pos by 8 + 5 + 1 = 14.
    pos += 8 + size + (size & 1);
  }
  if (!haveFormat || data == nullptr) throw EWaveError(shown + ": no fmt or data chunk");
  if (channels < 1 || channels > 8 || rate < 1000 || rate > 192000)
    throw EWaveError(shown + ": unsupported channels or rate");
  const bool alaw = format == 6 && bits == 8, mulaw = format == 7 && bits == 8;
  const bool pcm = format == 1 && (bits == 8 || bits == 16);
  if (!alaw && !mulaw && !pcm) throw EWaveError(shown + ": unsupported sample format");
  if (alaw && channels == 1 && rate == 8000) {
    std::vector<uint8_t> out(data, data + dataSize);
    for (uint8_t& b : out) b = ReverseBits(b);
    return out;
  }

  const std::size_t bytesPerSample = bits / 8;
  // The division drops an incomplete last frame: 10 bytes of 16-bit stereo give 10 / 4 = 2 frames.
  const std::size_t frames = dataSize / (bytesPerSample * channels);
  std::vector<double> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    double sum = 0;
    for (std::size_t c = 0; c < channels; ++c) {
      const uint8_t* s = data + (f * channels + c) * bytesPerSample;
      // 8-bit PCM is unsigned around 128 and is scaled to the 16-bit range: 0 becomes -32768, 255
      // becomes 32512.
      if (alaw) sum += DecodeALaw(*s);
      else if (mulaw) sum += DecodeMuLaw(*s);
      else if (bits == 8) sum += (static_cast<int>(*s) - 128) * 256;
      else sum += static_cast<int16_t>(U16(s));
    }
    mono[f] = sum / channels;
  }
  std::vector<uint8_t> out;
  // Without this return, frames - 1 would wrap to a huge number and the loop would read an empty
  // vector.
  if (frames == 0) return out;
  const double step = static_cast<double>(rate) / 8000.0;
  // t counts in source frames: at 16000 Hz step is 2 and every second frame is taken, at 4000 Hz
  // it is 0.5 and every other output value lies midway between two frames.
  for (double t = 0; t <= static_cast<double>(frames - 1); t += step) {
    const std::size_t i = static_cast<std::size_t>(t);
    const double frac = t - static_cast<double>(i);
    const double v = i + 1 < frames ? mono[i] * (1 - frac) + mono[i + 1] * frac : mono[i];
    out.push_back(EncodeLineALaw(static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)))));
  }
  return out;
}

WaveWriter::WaveWriter(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) throw EWaveError("cannot create WAVE file " + text::Utf8ToCp1252(path));
  WriteHeader();
}

WaveWriter::~WaveWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

void WaveWriter::WriteHeader() {
  uint8_t h[kHeaderSize];
  BuildHeader(h, static_cast<uint32_t>(dataSize_));
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(h, 1, kHeaderSize, file_);
  // Back to the end, or the next Append would overwrite the sound from byte 44 on.
  std::fseek(file_, 0, SEEK_END);
}

void WaveWriter::Append(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::vector<uint8_t> file(data, data + size);
  for (uint8_t& b : file) b = ReverseBits(b);
  std::fwrite(file.data(), 1, file.size(), file_);
  dataSize_ += size;
  WriteHeader();
  std::fflush(file_);
}

void WriteWaveALaw(const std::string& path, const std::vector<uint8_t>& alaw) {
  WaveWriter w(path);
  w.Append(alaw.data(), alaw.size());
}

}  // namespace sim
