#pragma once
// Pages on their way to disk: a page with an item block is compacted when
// that frees more than 512 bytes, then compressed when that saves 512
// bytes. One routine does it for a single write; at a commit the packer
// does it ahead for many pages at once on several threads, and a write
// takes the result only when its page holds exactly the bytes that were
// packed, so the stored bytes never depend on whether the packer ran.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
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

  // Packs copies of the pages, each stamped with stamp, and answers Find
  // from them alone. The buffers are only read during the call.
  void Prepare(const std::vector<TInput>& pages, std::uint32_t stamp);
  // The same on helper threads, returning at once: a commit writes one
  // window of pages while the next one is packed. Find goes on answering
  // from the pages packed before until Finish. The buffers are only read
  // during the call; a Start still running is finished first.
  void Start(const std::vector<TInput>& pages, std::uint32_t stamp);
  // Waits for the pages of the last Start; from now on Find answers from
  // them alone.
  void Finish();
  // The result for page when buffer (stamp set) equals what was packed.
  bool Find(std::uint32_t page, const std::uint8_t* buffer, TResult& out) const;
  // Forgets every packed page and lets go of their buffers.
  void Clear();
  // Forgets every packed page; the buffers stay for the next Start.
  void Forget();

private:
  struct TSlot {
    // Plain is made only for a page that is compacted: any other page is
    // packed as it was handed in.
    std::unique_ptr<std::uint8_t[]> Input, Plain, Packed;
    std::int32_t PackedSize = 0;
    bool Compacted = false;
    bool Done = false;
  };
  // The pages of one Start.
  struct TBatch {
    std::vector<TSlot> Slots;
    std::unordered_map<std::uint32_t, std::size_t> Index;
    std::size_t Count = 0;
    std::atomic<std::size_t> Next{0};
  };
  static void PackSlot(TSlot& slot);
  static void Work(TBatch& batch);
  // The helper threads stay for the packer's life and wait between two
  // Starts: a commit packs one window after another, and starting threads
  // for each would cost about as much as the packing they share.
  void Helper(std::stop_token stop);
  void StartHelpers(std::size_t count);
  void StopHelpers();
  TBatch batches_[2];
  int ready_ = -1;    // the batch Find answers from
  int pending_ = -1;  // the batch of a Start not finished yet
  std::mutex lock_;
  std::condition_variable_any wake_;  // a new batch for the helpers
  std::condition_variable idle_;      // the last helper left its batch
  TBatch* working_ = nullptr;         // the batch helpers may take pages from
  std::uint64_t generation_ = 0;      // counts the batches handed out
  std::size_t busy_ = 0;              // helpers inside working_
  std::vector<std::jthread> helpers_;
};
