// The page store next to LMDB on the same machine in the same run:
// - a durable commit of one small change,
// - a sequential write of 100 MB of pages (one transaction, durable commit),
// - random page reads with the default cache (512 pages) on a warm file.
// Pages are 8192 bytes; LMDB stores them as 8192-byte values under 4-byte
// big-endian keys. Reads copy the page out in both, so that both touch it.

#include <lmdb.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/run_benchmarks.h"
#include "bench/support/short_mode.h"
#include "database/store/byte_order.h"
#include "database/store/lzw.h"
#include "database/transaction/system_hooks.h"
#include "tests/database/support/store_session.h"

using namespace database;
using namespace database_test;

namespace {

// 12,800 pages of 8192 bytes are 104,857,600 bytes. Both stores, the read fixture and the sampled
// checks take their page count from here, so the two sides stay comparable when it changes.
const std::uint32_t kBigPages = bench_short::Size(12800u, 128u);  // 100 MB of pages (1 MB in the short run)
constexpr std::uint32_t kSmallStorePages = 1000;

// LMDB returns 0 for success. Any other code is thrown with its text, including "not found" from a
// lookup, so a missing key ends the benchmark too.
void Check(int rc, const char* what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + ": " + mdb_strerror(rc));
}

// Payload of page i: "mixed" is text-like and compresses, "random" does not.
std::vector<std::uint8_t> Payload(std::uint32_t i, bool compressible) { return PatternPage(i, compressible); }

// Owns one LMDB environment with its unnamed main database. Every transaction begun on env() must
// be committed or aborted before this object goes, as the destructor closes the environment.
class TLmdb {
public:
  explicit TLmdb(const std::string& path) {
    Check(mdb_env_create(&env_), "env_create");
    // The map size is the upper limit for the file, here 2 GiB, and a write beyond it fails with a
    // map-full error. 100 MB of pages plus tree overhead stays far below.
    Check(mdb_env_set_mapsize(env_, std::size_t{2} << 30), "mapsize");
    // With MDB_NOSUBDIR the path names the data file itself, not a directory. No flag that relaxes
    // syncing is given, so each commit is flushed to disk, which the durable comparison depends
    // on.
    Check(mdb_env_open(env_, path.c_str(), MDB_NOSUBDIR, 0644), "env_open");
    MDB_txn* txn;
    // A database handle is opened inside a transaction, and only the commit makes it usable for
    // later ones. The null name selects the main database, which needs no create flag.
    Check(mdb_txn_begin(env_, nullptr, 0, &txn), "txn_begin");
    Check(mdb_dbi_open(txn, nullptr, 0, &dbi_), "dbi_open");
    Check(mdb_txn_commit(txn), "commit");
  }
  ~TLmdb() { mdb_env_close(env_); }
  MDB_env* env() { return env_; }
  MDB_dbi dbi() const { return dbi_; }

  // Writes keys 0 to count - 1 in one transaction. valueSize may not exceed the payload length,
  // since that many bytes are read from it. append needs keys above all those present, so it suits
  // a new file; a second call with it would fail.
  void PutMany(std::uint32_t count, std::size_t valueSize, bool compressible, bool append) {
    MDB_txn* txn;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn), "txn_begin");
    std::vector<std::vector<std::uint8_t>> payloads;
    // 64 payloads are made up front and used in turn, so record 100 holds payload 36 (100 % 64).
    // The checks rely on the same rule.
    for (std::uint32_t i = 0; i < 64; ++i) payloads.push_back(Payload(i, compressible));
    for (std::uint32_t i = 0; i < count; ++i) {
      // The high byte goes first because LMDB compares keys byte by byte. 255 is 00 00 00 FF and
      // sorts before 256, 00 00 01 00; with the low byte first, 256 would sort before 255 and
      // MDB_APPEND would reject it.
      std::uint8_t key[4] = {static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
                             static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
      const auto& value = payloads[i % payloads.size()];
      MDB_val k{4, key};
      MDB_val v{valueSize, const_cast<std::uint8_t*>(value.data())};
      Check(mdb_put(txn, dbi_, &k, &v, append ? MDB_APPEND : 0), "put");
    }
    Check(mdb_txn_commit(txn), "commit");
  }

private:
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
};

// Durable commit of one small change.

void BM_Store_DurableSmallCommit(benchmark::State& state) {
  TTempDir dir;
  TStoreSession s(std::make_shared<TGdfLocalFiler>(dir.File("small.gdf"), false, "BENCH"));
  s.Start(false);
  std::vector<std::uint32_t> pages;
  // Keeps the number the store gave each page; updates pick from this list instead of assuming
  // that numbers run from 0.
  for (std::uint32_t i = 0; i < kSmallStorePages; ++i) pages.push_back(s.NewPage(Payload(i, true)));
  s.Commit();
  // The fixed seed gives the same sequence of pages and bytes each time the function is run.
  std::mt19937 rng(1);
  std::uint32_t lastPage = 0;
  std::vector<std::uint8_t> lastChange(100);
  for (auto _ : state) {
    s.Start(false);
    const std::uint32_t page = pages[rng() % pages.size()];
    std::uint8_t* buffer = s.Reader().GetPageForUpdate(page);
    // Overwrites bytes 100 to 199 of the page with letters from 'a' to 'd'.
    for (int k = 0; k < 100; ++k) buffer[100 + k] = static_cast<std::uint8_t>('a' + rng() % 4);
    lastPage = page;
    // Copied before the commit, so the check after the loop compares the file with bytes kept
    // outside the store.
    std::memcpy(lastChange.data(), buffer + 100, 100);
    s.Commit();
  }
  {
    // The last commit is in the file: a fresh session reads it back.
    TStoreSession check(std::make_shared<TGdfLocalFiler>(dir.File("small.gdf"), true, "BENCH"));
    check.Start(true);
    const auto page = check.ReadPage(lastPage);
    // The size is tested first, so that the comparison cannot read past a short page.
    if (page.size() != kPageSize || std::memcmp(page.data() + 100, lastChange.data(), 100) != 0)
      state.SkipWithError("the last committed change did not read back");
  }
  state.SetLabel("1 of 1000 pages, 100 bytes changed");
}
// A commit spends much of its time waiting for the disk, which processor time would leave out;
// hence real time.
BENCHMARK(BM_Store_DurableSmallCommit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(bench_short::MinTime(2.0));

void BM_Lmdb_DurableSmallCommit(benchmark::State& state) {
  TTempDir dir;
  TLmdb db(dir.File("small.mdb"));
  db.PutMany(kSmallStorePages * 80, 100, true, true);  // the same 8 MB in 100-byte records
  std::mt19937 rng(1);
  std::uint8_t value[100];
  // Declared outside the loop, like value, so that the check below still knows the last key and
  // bytes written.
  std::uint32_t i = 0;
  for (auto _ : state) {
    MDB_txn* txn;
    Check(mdb_txn_begin(db.env(), nullptr, 0, &txn), "txn_begin");
    // The key lies in 0 to 79,999 and so exists already: the put replaces a record and the record
    // count stays the same.
    i = rng() % (kSmallStorePages * 80);
    std::uint8_t key[4] = {static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
                           static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    for (auto& b : value) b = static_cast<std::uint8_t>('a' + rng() % 4);
    MDB_val k{4, key};
    MDB_val v{sizeof value, value};
    Check(mdb_put(txn, db.dbi(), &k, &v, 0), "put");
    Check(mdb_txn_commit(txn), "commit");
  }
  {
    MDB_txn* txn;
    Check(mdb_txn_begin(db.env(), nullptr, MDB_RDONLY, &txn), "txn_begin");
    std::uint8_t key[4] = {static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
                           static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    MDB_val k{4, key};
    MDB_val v;
    // The size is compared before the bytes. v points into the memory map and is valid only until
    // the transaction ends, so the abort comes after.
    if (mdb_get(txn, db.dbi(), &k, &v) != 0 || v.mv_size != sizeof value ||
        std::memcmp(v.mv_data, value, sizeof value) != 0)
      state.SkipWithError("the last committed change did not read back");
    mdb_txn_abort(txn);
  }
  state.SetLabel("1 of 80000 records, 100 bytes changed");
}
BENCHMARK(BM_Lmdb_DurableSmallCommit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(bench_short::MinTime(2.0));

// Sequential write of 100 MB of pages in one transaction, committed durably.

void BM_Store_SequentialWrite100MB(benchmark::State& state) {
  const bool compressible = state.range(0) != 0;
  std::vector<std::vector<std::uint8_t>> payloads;
  for (std::uint32_t i = 0; i < 64; ++i) payloads.push_back(Payload(i, compressible));
  std::vector<std::uint32_t> written;
  // Reserved so that the timed loop does not pay for growing the list.
  written.reserve(kBigPages);
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<TTempDir>();
    written.clear();
    state.ResumeTiming();
    {
      // The inner block ends the session before the check opens the same file, and keeps opening
      // and closing it within the measured time.
      TStoreSession s(std::make_shared<TGdfLocalFiler>(dir->File("seq.gdf"), false, "BENCH"));
      s.Start(false);
      for (std::uint32_t i = 0; i < kBigPages; ++i) written.push_back(s.NewPage(payloads[i % payloads.size()]));
      s.Commit();
    }
    state.PauseTiming();
    {
      TStoreSession check(std::make_shared<TGdfLocalFiler>(dir->File("seq.gdf"), true, "BENCH"));
      check.Start(true);
      bool same = written.size() == kBigPages;
      // A step of 61 shares no factor with 64, so the sample passes through all the payloads: 210
      // of 12,800 pages. With 128 pages it reads 0, 61 and 122. The first mismatch ends the loop.
      for (std::uint32_t i = 0; same && i < kBigPages; i += 61)
        same = SamePayload(check.ReadPage(written[i]), payloads[i % payloads.size()]);
      if (!same) state.SkipWithError("the written pages did not read back");
    }
    dir.reset();
    // The timer must be running again here, because the next iteration begins by pausing it.
    state.ResumeTiming();
  }
  // Counts page bytes before any compression, so the rates of both stores refer to the same amount
  // of data.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBigPages * kPageSize);
  state.SetLabel(compressible ? "text-like pages" : "random pages");
}
BENCHMARK(BM_Store_SequentialWrite100MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_short::Iterations(3));

void BM_Lmdb_SequentialWrite100MB(benchmark::State& state) {
  const bool compressible = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<TTempDir>();
    state.ResumeTiming();
    {
      TLmdb db(dir->File("seq.mdb"));
      db.PutMany(kBigPages, kPageSize, compressible, true);
    }
    state.PauseTiming();
    {
      // The first environment is closed by now, as its block has ended; LMDB does not allow one
      // process to have the same file open twice.
      TLmdb db(dir->File("seq.mdb"));
      MDB_txn* txn;
      Check(mdb_txn_begin(db.env(), nullptr, MDB_RDONLY, &txn), "txn_begin");
      MDB_stat st;
      Check(mdb_stat(txn, db.dbi(), &st), "stat");
      // Compares the number of entries only, not their contents.
      if (st.ms_entries != kBigPages) state.SkipWithError("LMDB does not hold every page");
      mdb_txn_abort(txn);
    }
    dir.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBigPages * kPageSize);
  state.SetLabel(compressible ? "text-like pages" : "random pages");
}
BENCHMARK(BM_Lmdb_SequentialWrite100MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_short::Iterations(3));

// Random page reads with the default cache over a 100 MB store.

struct TReadFixture {
  // Declared first and therefore destroyed last, after the store session and the LMDB environment
  // that have files in it.
  TTempDir dir;
  std::unique_ptr<TStoreSession> store;
  std::unique_ptr<TLmdb> lmdb;
  // Entry i is the store's number for the page with payload i % 64; in LMDB the same page has key
  // i.
  std::vector<std::uint32_t> pages;
  bool compressible;

  explicit TReadFixture(bool compressibleContent) : compressible(compressibleContent) {
    {
      TStoreSession s(std::make_shared<TGdfLocalFiler>(dir.File("read.gdf"), false, "BENCH"));
      s.Start(false);
      std::vector<std::vector<std::uint8_t>> payloads;
      for (std::uint32_t i = 0; i < 64; ++i) payloads.push_back(Payload(i, compressible));
      for (std::uint32_t i = 0; i < kBigPages; ++i) pages.push_back(s.NewPage(payloads[i % payloads.size()]));
      s.Commit();
    }
    // The writing session has ended; this one stays open for all the reads.
    store = std::make_unique<TStoreSession>(std::make_shared<TGdfLocalFiler>(dir.File("read.gdf"), true, "BENCH"));
    store->Start(true);
    lmdb = std::make_unique<TLmdb>(dir.File("read.mdb"));
    lmdb->PutMany(kBigPages, kPageSize, compressible, true);
  }
};

TReadFixture& ReadFixture(bool compressible) {
  // The first call builds both fixtures, whichever is asked for, and they last until the program
  // ends. Callers fetch theirs before the timed loop, so the building is not measured.
  static TReadFixture random(false);
  static TReadFixture text(true);
  return compressible ? text : random;
}

void BM_Store_RandomPageRead(benchmark::State& state) {
  TReadFixture& f = ReadFixture(state.range(0) != 0);
  // The LMDB benchmark uses the same seed and draws from the same number of pages, so both read
  // the same sequence.
  std::mt19937 rng(2);
  std::vector<std::uint8_t> copy(kPageSize);
  for (auto _ : state) {
    const std::uint32_t page = f.pages[rng() % f.pages.size()];
    const std::uint8_t* buffer = f.store->Reader().GetPage(page, kLoad);
    std::memcpy(copy.data(), buffer, kPageSize);
    // Keeps the compiler from dropping a copy whose result is not used.
    benchmark::DoNotOptimize(copy.data());
  }
  // Runs after the timing. The step of 97 shares no factor with 64, so the 132 pages sampled out
  // of 12,800 cover all the payloads.
  for (std::uint32_t i = 0; i < kBigPages; i += 97) {
    const std::uint8_t* buffer = f.store->Reader().GetPage(f.pages[i], kLoad);
    if (!SamePayload(std::vector<std::uint8_t>(buffer, buffer + kPageSize), Payload(i % 64, f.compressible))) {
      state.SkipWithError("a page read back changed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel(f.compressible ? "text-like pages" : "random pages");
}
BENCHMARK(BM_Store_RandomPageRead)->Arg(0)->Arg(1)->MinTime(bench_short::MinTime(1.0));

void BM_Lmdb_RandomPageRead(benchmark::State& state) {
  TReadFixture& f = ReadFixture(state.range(0) != 0);
  std::mt19937 rng(2);
  std::vector<std::uint8_t> copy(kPageSize);
  MDB_txn* txn;
  // One read transaction serves the whole loop, so an iteration measures the lookup and the copy,
  // not the start of a transaction.
  Check(mdb_txn_begin(f.lmdb->env(), nullptr, MDB_RDONLY, &txn), "txn_begin");
  for (auto _ : state) {
    const std::uint32_t i = rng() % kBigPages;
    std::uint8_t key[4] = {static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
                           static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    MDB_val k{4, key};
    MDB_val v;
    Check(mdb_get(txn, f.lmdb->dbi(), &k, &v), "get");
    // mdb_get only hands back a pointer into the map; the copy is what touches the whole page.
    std::memcpy(copy.data(), v.mv_data, kPageSize);
    benchmark::DoNotOptimize(copy.data());
  }
  for (std::uint32_t i = 0; i < kBigPages; i += 97) {
    std::uint8_t key[4] = {static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
                           static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    MDB_val k{4, key};
    MDB_val v;
    Check(mdb_get(txn, f.lmdb->dbi(), &k, &v), "get");
    if (std::memcmp(v.mv_data, Payload(i % 64, f.compressible).data(), kPageSize) != 0) {
      state.SkipWithError("a page read back changed");
      break;
    }
  }
  // Comes after the last use of v.mv_data, which is not valid beyond the transaction.
  mdb_txn_abort(txn);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel(f.compressible ? "text-like pages" : "random pages");
}
BENCHMARK(BM_Lmdb_RandomPageRead)->Arg(0)->Arg(1)->MinTime(bench_short::MinTime(1.0));

// The codec alone on one text-like page.

void BM_LzwCompressPage(benchmark::State& state) {
  const auto page = Payload(7, true);
  std::vector<std::uint8_t> block(kPageSize);
  for (auto _ : state) benchmark::DoNotOptimize(LzwCompress(block.data(), page.data(), kPageSize));
  std::vector<std::uint8_t> back(kPageSize);
  const std::int32_t size = LzwCompress(block.data(), page.data(), kPageSize);
  // A negative size counts as failure and is tested before the cast, which would turn it into a
  // huge length. LzwExpand must return 0 and give back the same page.
  if (size < 0 || LzwExpand(back.data(), back.size(), block.data(), static_cast<std::size_t>(size)) != 0 || back != page)
    state.SkipWithError("the page did not expand back");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageSize);
}
BENCHMARK(BM_LzwCompressPage)->Apply(bench_short::Once);

void BM_LzwExpandPage(benchmark::State& state) {
  const auto page = Payload(7, true);
  std::vector<std::uint8_t> block(kPageSize);
  // Compressed once outside the loop; each iteration expands this same block.
  const std::int32_t size = LzwCompress(block.data(), page.data(), kPageSize);
  std::vector<std::uint8_t> out(kPageSize);
  for (auto _ : state)
    benchmark::DoNotOptimize(LzwExpand(out.data(), out.size(), block.data(), static_cast<std::size_t>(size)));
  // Each expansion overwrites out, so this checks the last one.
  if (out != page) state.SkipWithError("the page did not expand back");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageSize);
  state.SetLabel("stored in " + std::to_string(size) + " bytes");
}
BENCHMARK(BM_LzwExpandPage)->Apply(bench_short::Once);

}  // namespace

// The layers this program's benchmarks stand on, joined as a program's main joins them.
int main(int argc, char** argv) {
  // Done before any benchmark runs, as the store sessions start and commit transactions.
  database::RegisterTransactionLayer();
  return benchsupport::RunBenchmarks(argc, argv);
}
