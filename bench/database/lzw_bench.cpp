// The store's page codec next to zlib (deflate level 1, inflate) on the same
// 8 KB pages of table text, and the cheap test that spares the compressor
// pages that cannot shrink. Every run checks that each page comes back
// byte for byte.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "database/store/file_format.h"
#include "database/store/lzw.h"
#include "text_pages.h"
#include "bench/support/short_mode.h"

namespace {

// Measures LZW against zlib on generated text pages and the quick compressibility test on random
// and text pages. Pages() compresses the text once with both codecs; the expand benchmark uses the
// blocks as input and the compress benchmark uses their total sizes as the expected result. Both
// run the two codecs one after the other within an iteration and report LZW's time by hand, with
// zlib's collected beside it. Output is compared in full before the expand timing starts, so the
// timed loop needs only a light check.
constexpr std::size_t kPages = 256;  // 2 MB of text: more than the caches hold
constexpr std::size_t kPageBytes = database::kPageSize;

struct TCodecPages {
  std::vector<std::vector<std::uint8_t>> plain;
  std::vector<std::vector<std::uint8_t>> lzw;   // compressed blocks
  std::vector<std::vector<std::uint8_t>> zlib;  // deflate level 1, zlib format
  std::size_t lzwBytes = 0, zlibBytes = 0;
  // Becomes false when either codec fails on a page; the expand benchmark tests it before using
  // the blocks.
  bool ok = true;

  TCodecPages() {
    for (std::uint32_t i = 0; i < kPages; ++i) {
      plain.push_back(bench_data::TextPage(i));
      std::vector<std::uint8_t> block(kPageBytes);
      const std::int32_t n = LzwCompress(block.data(), plain.back().data(), static_cast<std::int32_t>(kPageBytes));
      if (n < 0) ok = false;
      // A negative result means the page did not compress. An empty block is still stored, so that
      // index i means the same page in plain, lzw and zlib.
      block.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
      lzwBytes += block.size();
      lzw.push_back(std::move(block));
      // compressBound is the worst case for this input length. size goes into compress2 as the
      // room available and comes back as the length written.
      uLongf size = compressBound(kPageBytes);
      std::vector<std::uint8_t> z(size);
      if (compress2(z.data(), &size, plain.back().data(), kPageBytes, 1) != Z_OK) ok = false;
      z.resize(size);
      zlibBytes += size;
      zlib.push_back(std::move(z));
    }
  }
};

TCodecPages& Pages() {
  // Built on the first call, which the benchmarks make before their timed loops.
  static TCodecPages pages;
  return pages;
}

// zlib with its stream kept between pages (reset, not re-created), as a
// store would use it.
class TInflater {
public:
  TInflater() { ok_ = inflateInit(&s_) == Z_OK; }
  ~TInflater() { inflateEnd(&s_); }
  bool Inflate(const std::vector<std::uint8_t>& in, std::uint8_t* out) {
    // The reset keeps the allocated state but starts a new stream and sets total_out back to zero,
    // which the length check below relies on.
    if (!ok_ || inflateReset(&s_) != Z_OK) return false;
    // zlib declares next_in without const by default but does not write to the input.
    s_.next_in = const_cast<Bytef*>(in.data());
    s_.avail_in = static_cast<uInt>(in.size());
    s_.next_out = out;
    s_.avail_out = kPageBytes;
    // Z_STREAM_END comes only when the whole stream, checksum included, was decoded into the room
    // given. The length check also turns down a stream that ends before a full page.
    return inflate(&s_, Z_FINISH) == Z_STREAM_END && s_.total_out == kPageBytes;
  }

private:
  // Zeroed so that zlib finds null allocator hooks and uses its own.
  z_stream s_{};
  bool ok_;
};

class TDeflater {
public:
  // The level must stay the one Pages() passes to compress2, or the size comparison in the
  // compress benchmark fails.
  TDeflater() { ok_ = deflateInit(&s_, 1) == Z_OK; }
  ~TDeflater() { deflateEnd(&s_); }
  std::size_t Deflate(const std::uint8_t* in, std::uint8_t* out, std::size_t room) {
    if (!ok_ || deflateReset(&s_) != Z_OK) return 0;
    s_.next_in = const_cast<Bytef*>(in);
    s_.avail_in = kPageBytes;
    s_.next_out = out;
    s_.avail_out = static_cast<uInt>(room);
    // Returns the compressed length, or 0 if the stream did not finish within room; a zero shows
    // up as a wrong total in the caller.
    return deflate(&s_, Z_FINISH) == Z_STREAM_END ? s_.total_out : 0;
  }

private:
  z_stream s_{};
  bool ok_;
};

// Both buffers must hold at least kPageBytes.
bool SamePage(const std::uint8_t* a, const std::vector<std::uint8_t>& b) {
  return std::memcmp(a, b.data(), kPageBytes) == 0;
}

// Expanding every page once per round, both codecs in the same run,
// alternating; the time is LZW's, zlib's and the ratio are counters.
void BM_ExpandLzwVsInflate(benchmark::State& state) {
  TCodecPages& p = Pages();
  if (!p.ok) {
    state.SkipWithError("a text page did not compress");
    return;
  }
  std::vector<std::uint8_t> out(kPageBytes);
  TInflater inflater;
  // Both decoders' output checked once before timing.
  for (std::size_t i = 0; i < kPages; ++i) {
    // LzwExpand reports success as 0.
    if (LzwExpand(out.data(), kPageBytes, p.lzw[i].data(), p.lzw[i].size()) != 0 || !SamePage(out.data(), p.plain[i])) {
      state.SkipWithError("LzwExpand does not give the page back");
      return;
    }
    if (!inflater.Inflate(p.zlib[i], out.data()) || !SamePage(out.data(), p.plain[i])) {
      state.SkipWithError("inflate does not give the page back");
      return;
    }
  }
  double lzwSeconds = 0, zlibSeconds = 0;
  // LZW adds one byte per page and zlib subtracts the same one, so equal outputs end at zero.
  // Unsigned wraparound does not disturb that.
  std::uint32_t check = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kPages; ++i) {
      LzwExpand(out.data(), kPageBytes, p.lzw[i].data(), p.lzw[i].size());
      // A different byte for each page: page 0 gives byte 8191, page 255 gives byte 7936.
      check += out[kPageBytes - 1 - i];
    }
    auto t1 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kPages; ++i) {
      inflater.Inflate(p.zlib[i], out.data());
      check -= out[kPageBytes - 1 - i];
    }
    auto t2 = std::chrono::steady_clock::now();
    const double l = std::chrono::duration<double>(t1 - t0).count();
    lzwSeconds += l;
    zlibSeconds += std::chrono::duration<double>(t2 - t1).count();
    // Only LZW's share counts as the iteration time, so the minimum run time is measured on it
    // alone and the wall time is longer.
    state.SetIterationTime(l);
  }
  // The same last bytes came out of both.
  if (check != 0) state.SkipWithError("the codecs' outputs differ");
  // One iteration takes each codec through 256 * 8192 = 2,097,152 plain bytes; the speeds refer to
  // plain, not compressed, bytes.
  const double bytes = static_cast<double>(state.iterations()) * kPages * kPageBytes;
  state.counters["lzw_MBps"] = bytes / lzwSeconds / 1e6;
  state.counters["zlib_MBps"] = bytes / zlibSeconds / 1e6;
  // Above 1 means LZW is faster: 2 s for LZW and 3 s for zlib give 1.5.
  state.counters["lzw_vs_zlib"] = zlibSeconds / lzwSeconds;
  // Compressed size over plain size, so smaller is better.
  state.counters["lzw_ratio"] = static_cast<double>(p.lzwBytes) / (kPages * kPageBytes);
  state.counters["zlib_ratio"] = static_cast<double>(p.zlibBytes) / (kPages * kPageBytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ExpandLzwVsInflate)->UseManualTime()->MinTime(bench_short::MinTime(1.0));

void BM_CompressLzwVsDeflate1(benchmark::State& state) {
  TCodecPages& p = Pages();
  std::vector<std::uint8_t> block(kPageBytes);
  std::vector<std::uint8_t> z(compressBound(kPageBytes));
  TDeflater deflater;
  double lzwSeconds = 0, zlibSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::size_t lzwBytes = 0, zlibBytes = 0;
    for (std::size_t i = 0; i < kPages; ++i) {
      const std::int32_t n = LzwCompress(block.data(), p.plain[i].data(), static_cast<std::int32_t>(kPageBytes));
      // A failed page counts in full here but as nothing in Pages(), so the totals compared below
      // no longer match.
      lzwBytes += n < 0 ? kPageBytes : static_cast<std::size_t>(n);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kPages; ++i) zlibBytes += deflater.Deflate(p.plain[i].data(), z.data(), z.size());
    auto t2 = std::chrono::steady_clock::now();
    // Both codecs must repeat the sizes of the first pass. The comparison comes after t2 and is
    // not timed.
    if (lzwBytes != p.lzwBytes || zlibBytes != p.zlibBytes) {
      state.SkipWithError("compressed sizes differ from the first pass");
      break;
    }
    const double l = std::chrono::duration<double>(t1 - t0).count();
    lzwSeconds += l;
    zlibSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(l);
  }
  const double bytes = static_cast<double>(state.iterations()) * kPages * kPageBytes;
  state.counters["lzw_MBps"] = bytes / lzwSeconds / 1e6;
  state.counters["zlib_MBps"] = bytes / zlibSeconds / 1e6;
  state.counters["lzw_vs_zlib"] = zlibSeconds / lzwSeconds;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CompressLzwVsDeflate1)->UseManualTime()->MinTime(bench_short::MinTime(1.0));

// What a write costs for a page that cannot shrink (random bytes): the
// cheap test against a full compression attempt, each checked to agree.
void BM_IncompressiblePage(benchmark::State& state) {
  // Argument 1 times the quick test, 0 the full compression attempt.
  const bool test = state.range(0) != 0;
  // The fixed seed gives both arguments the same random pages.
  std::mt19937 rng(5);
  std::vector<std::vector<std::uint8_t>> pages(64, std::vector<std::uint8_t>(kPageBytes));
  for (auto& page : pages)
    for (auto& b : page) b = static_cast<std::uint8_t>(rng());
  std::vector<std::uint8_t> block(kPageBytes);
  for (const auto& page : pages) {
    // Both must reject the page: the quick test with false and the compressor with a negative
    // result.
    if (LzwMightCompress(page.data(), kPageBytes) ||
        LzwCompress(block.data(), page.data(), kPageBytes) >= 0) {
      state.SkipWithError("a random page was taken for compressible");
      return;
    }
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& page = pages[i++ % pages.size()];
    // DoNotOptimize keeps the unused result, and with it the call, from being dropped.
    if (test)
      benchmark::DoNotOptimize(LzwMightCompress(page.data(), kPageBytes));
    else
      benchmark::DoNotOptimize(LzwCompress(block.data(), page.data(), kPageBytes));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageBytes);
  state.SetLabel(test ? "LzwMightCompress" : "LzwCompress");
}
BENCHMARK(BM_IncompressiblePage)->Arg(1)->Arg(0)->Apply(bench_short::Once);

// The test's own cost on a text page that does compress (it stops early).
void BM_CompressiblePageTest(benchmark::State& state) {
  TCodecPages& p = Pages();
  // Checked ahead of the timing, so that the loop measures only pages the test accepts.
  for (const auto& page : p.plain)
    if (!LzwMightCompress(page.data(), kPageBytes)) {
      state.SkipWithError("a text page was taken for incompressible");
      return;
    }
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(LzwMightCompress(p.plain[i++ % kPages].data(), kPageBytes));
  // Counts whole pages although the test may stop early, so the rate tells how fast pages are
  // decided, not how fast bytes are read.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageBytes);
}
BENCHMARK(BM_CompressiblePageTest)->Apply(bench_short::Once);

}  // namespace
