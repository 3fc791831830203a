#pragma once
// WAVE files for the far parties: reading any PCM/A-law/mu-law mono or
// stereo file as 8 kHz A-law, and writing what a party hears as A-law.
// The bytes in memory are in the B channel's bit order (see alaw.h); the
// files hold ordinary G.711 A-law.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace sim {

TELVANTO_EXCEPTION(EWaveError, Exception);

// The file's sound as 8 kHz A-law bytes in line bit order.  8 kHz A-law
// files are taken code for code; PCM (8/16 bit), mu-law and other rates are
// converted (linear interpolation, channels mixed).  Only regular files up
// to 256 MB are read.  Throws EWaveError.
std::vector<uint8_t> ReadWaveAsALaw(const std::string& path);

// Writes 8 kHz mono A-law, taking bytes in line bit order; the header is
// brought up to date after every Append, so the file is valid whenever it is
// read.
class WaveWriter {
public:
  explicit WaveWriter(const std::string& path);  // throws EWaveError
  ~WaveWriter();
  WaveWriter(const WaveWriter&) = delete;
  WaveWriter& operator=(const WaveWriter&) = delete;
  void Append(const uint8_t* data, std::size_t size);
  std::size_t Size() const { return dataSize_; }

private:
  void WriteHeader();
  std::FILE* file_ = nullptr;
  std::string path_;
  std::size_t dataSize_ = 0;
};

// Whole 8 kHz A-law WAVE file in one go (bytes in line bit order).
void WriteWaveALaw(const std::string& path, const std::vector<uint8_t>& alaw);

}  // namespace sim
