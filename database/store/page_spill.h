#pragma once
// Changed pages a page cache had to let go of before they may be written
// to their store: kept plain, 8192 bytes each, in a file of their own that
// has no name (gone with the process, whatever way it ends) and lives in
// the store's folder, so that it takes disk and not memory.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TGdfPageSpill {
public:
  // folder: where the file is made (created on the first Put).
  explicit TGdfPageSpill(std::string folder);
  ~TGdfPageSpill();
  TGdfPageSpill(const TGdfPageSpill&) = delete;
  TGdfPageSpill& operator=(const TGdfPageSpill&) = delete;

  bool Has(std::uint32_t page) const { return slots_.contains(page); }
  std::size_t Count() const { return slots_.size(); }
  // Keeps the page's 8192 bytes (replacing a kept version); raises
  // EGdfException when the file cannot be made or written.
  void Put(std::uint32_t page, const std::uint8_t* buffer);
  // Moves the kept bytes into buffer and forgets them.
  void Take(std::uint32_t page, std::uint8_t* buffer);
  // Copies the kept bytes into buffer and keeps them.
  void Read(std::uint32_t page, std::uint8_t* buffer) const;
  void Remove(std::uint32_t page);
  // Forgets every page; the file shrinks to nothing.
  void Clear();
  // The kept pages' numbers, in no order.
  std::vector<std::uint32_t> Pages() const;

private:
  void OpenFile();
  std::string folder_;
  int fd_ = -1;
  std::unordered_map<std::uint32_t, std::uint64_t> slots_;
  std::vector<std::uint64_t> free_;
  std::uint64_t end_ = 0;
};
