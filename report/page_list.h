#pragma once
// The page store: a byte stream of one header and one record per page
//   header (120 bytes): FormatVersion 3 (word), 40 (word), PageCount (int32
//     at 5), creation time (double at 9), Compressed (byte at 18)
//   record: page number (int32), offset of the next record (int32), page
//     data, offset of this record (int32)
// Page data is the page image's bytes, or (compressed) their length (int32)
// followed by their splay code. Older files with a 124- or 128-byte header
// are read too. Offsets, page numbers and code lengths of a stored file are
// checked before they are followed: a damaged file raises EBRError naming
// the file instead of looping, allocating without bound or crashing.

#include <atomic>
#include <cstdint>
#include <vector>
#include <memory>
#include <mutex>
#include <string>

#include "platform/printing/page_image.h"
#include "report/br_error.h"
#include "report/br_stream.h"

constexpr std::int64_t kBRPageFileHeaderSize = 120;
// The extension of stored-page files and the filter of their file dialogs.
inline constexpr const char* kBRPageFileExtension = "BRP";
inline std::string BRPageFileFilter() {
  return std::string("BandReport file") + " (*." + kBRPageFileExtension + ")|*." + kBRPageFileExtension;
}

// The outline of a page set (title, nesting level, target page). Nothing in
// this system adds entries; the preview shows what there is.
struct TBROutlineEntry {
  std::string Title;
  int Level = 0;
  int Page = 0;
};

class TBRPageList {
public:
  TBRPageList() = default;
  TBRPageList(const TBRPageList&) = delete;
  TBRPageList& operator=(const TBRPageList&) = delete;

  // Takes the stream of a new run (null: none).
  void SetStream(std::unique_ptr<TBRStream> stream);
  std::unique_ptr<TBRStream> TakeStream();
  TBRStream* Stream() const { return stream_.get(); }

  // The form AddPage saves pages in: packed, unless the first form (the
  // picture as recorded) is asked for.
  void SetPageForm(printing::TPageForm form) { pageForm_ = form; }
  bool Compression() const { return compression_; }
  void SetCompression(bool value) { compression_ = value; }
  std::int32_t PageCount() const;

  void AddPage(const printing::TPageImage& page);
  // A new image of page n, or null when n is outside 1..PageCount. Raises
  // EBRError for damaged data.
  std::unique_ptr<printing::TPageImage> GetPage(std::int32_t n);
  void WriteFileHeader();
  // Opens a stored file as the store. On failure the store is left empty.
  void LoadFromFile(const std::string& fileName);
  // Writes the store to a file; the old file stays until the new one is
  // complete (so a loaded file can be saved onto itself).
  void SaveToFile(const std::string& fileName);
  void Clear();

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

  std::vector<TBROutlineEntry>& Outline() { return outline_; }

  // The header size of a stored stream: 124, 128 or 120.
  static std::int64_t BRPageFileHeaderSize(TBRStream& stream);

private:
  struct RecordPos {
    std::int64_t offset = 0;
    std::int32_t page = 0;
    std::int64_t next = 0;
  };
  void WriteFileHeaderLocked(std::int32_t count);
  [[noreturn]] void Damaged(const std::string& detail) const;
  std::string ShownName() const;
  std::string Advice() const;
  RecordPos ReadRecordHead(std::int64_t offset, std::int32_t expectedPage);
  RecordPos SeekToPage(std::int32_t n);
  std::string ReadPageData(const RecordPos& record);
  void CheckChain();

  mutable std::mutex mutex_;
  std::unique_ptr<TBRStream> stream_;
  bool compression_ = false;
  printing::TPageForm pageForm_ = printing::TPageForm::Packed;
  std::atomic<std::int32_t> pageCount_ = 0;
  std::int64_t headerSize_ = kBRPageFileHeaderSize;
  std::int64_t appendAt_ = -1;    // end of the last complete record written
  std::int64_t lastRecord_ = -1;  // start of that record
  bool haveCursor_ = false;
  RecordPos cursor_;
  std::string sourceName_;  // the loaded file's path (UTF-8)
  std::vector<TBROutlineEntry> outline_;
};
