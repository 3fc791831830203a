#pragma once
// Pages on their way to disk: a page with an item block is compacted when
// that frees more than 512 bytes, then compressed when that saves 512
// bytes. One routine does it for a single write; at a commit the packer
// does it ahead for many pages at once on several threads, and a write
// takes the result only when its page holds exactly the bytes that were
// packed, so the stored bytes never depend on whether the packer ran.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// Compacts page (8192 bytes, its stamp already set) in place when that
// pays, and compresses it into dest (8192 bytes). Returns the compressed
// block's even size, or a value below 1 when the page is to be stored
// plain; compacted tells whether page changed.
std::int32_t PackPage(std::uint8_t* page, std::uint8_t* dest, bool& compacted);

class TGdfPagePacker {
public:
  struct TInput {
    std::uint32_t Page;
    const std::uint8_t* Buffer;  // the page as it is now, stamp not yet set
  };
  struct TResult {
    const std::uint8_t* Plain;   // the page after PackPage
    const std::uint8_t* Packed;  // the compressed block when PackedSize >= 1
    std::int32_t PackedSize;
    bool Compacted;
  };

  TGdfPagePacker();
  ~TGdfPagePacker();
  TGdfPagePacker(const TGdfPagePacker&) = delete;
  TGdfPagePacker& operator=(const TGdfPagePacker&) = delete;

  // Packs copies of the pages, each stamped with stamp, forgetting what an
  // earlier call packed. The buffers are only read during the call.
  void Prepare(const std::vector<TInput>& pages, std::uint32_t stamp);
  // The result for page when buffer (stamp set) equals what was packed.
  bool Find(std::uint32_t page, const std::uint8_t* buffer, TResult& out) const;
  void Clear();

private:
  struct TSlot {
    std::unique_ptr<std::uint8_t[]> Input, Plain, Packed;
    std::int32_t PackedSize = 0;
    bool Compacted = false;
    bool Done = false;
  };
  void PackSlot(TSlot& slot) const;
  std::vector<TSlot> slots_;
  std::unordered_map<std::uint32_t, std::size_t> index_;
};
