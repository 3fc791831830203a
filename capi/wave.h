#pragma once
// Reader and writer of PCM WAVE files (voice prompts and recordings) with
// numeric result codes.

#include <cstdint>
#include <cstdio>
#include <string>

// Result codes of TWave.
enum TWaveResult : int {
  wrOk = 0,
  wrOpenReadError = 1,
  wrCloseError = 2,
  wrCreateError = 3,
  wrWriteError = 4,
  wrReadError = 5,
  wrNotOpen = 7,
  wrNotWriting = 8,
  wrNoRiff = 9,
};

class TWave {
public:
  TWave() = default;
  ~TWave();
  TWave(const TWave&) = delete;
  TWave& operator=(const TWave&) = delete;

  // Ignored while a file is open.
  void SetFormat(int Channels, int SampleRate, bool Bits16);

  int OpenForWrite(const std::string& FileName);
  // Writes Count frames. The status is the result; Bytes receives the
  // number of bytes written (a byte count of 4, 7 or 8 is no error).
  int WriteSamples(const void* Buffer, int Count, int& Bytes);
  int OpenForRead(const std::string& FileName);
  // Reads at most Count frames. The frame count and the status are kept
  // apart: Frames receives the number of frames read, the result is a
  // TWaveResult.
  int ReadSamples(void* Buffer, int Count, int& Frames);
  int Close();

  // Frames in the data chunk.
  std::uint32_t SampleCount() const;

  bool IsOpen() const { return isOpen_; }
  bool Writing() const { return writing_; }
  const std::string& FileName() const { return fileName_; }
  std::uint32_t DataSize() const { return dataSize_; }
  std::uint32_t FramesRead() const { return framesRead_; }
  int Channels() const { return channels_; }
  int SampleRate() const { return static_cast<int>(sampleRate_); }
  int BitsPerSample() const { return bitsPerSample_; }
  int BlockAlign() const { return blockAlign_; }
  int FormatTag() const { return formatTag_; }
  // Bytes of one frame (every channel of one sample) as ReadSamples and
  // WriteSamples move them: a buffer for Count frames needs Count times this.
  int FrameBytes() const;

private:
  bool WriteHeader();

  // Format as it stands in the header.
  std::uint32_t riffSize_ = 36;
  std::uint32_t fmtSize_ = 16;
  std::uint16_t formatTag_ = 1;
  std::uint16_t channels_ = 1;
  std::uint32_t sampleRate_ = 8000;
  std::uint32_t byteRate_ = 16000;
  std::uint16_t blockAlign_ = 2;
  std::uint16_t bitsPerSample_ = 16;

  std::uint32_t dataSize_ = 0;
  std::uint32_t framesRead_ = 0;
  bool isOpen_ = false;
  bool writing_ = false;
  std::string fileName_;
  std::FILE* file_ = nullptr;
};
