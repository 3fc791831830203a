// Random reads of pages of table text from a 100 MB store next to LMDB
// holding the same pages: with the default cache (512 pages, most reads
// expand a compressed page) and with InitialCache sized to the store. Each
// run reads back a sample of pages in full and checks them.

#include <lmdb.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/store/cache_pool.h"
#include "tests/database/support/store_session.h"
#include "text_pages.h"
#include "bench/support/short_mode.h"

using namespace database;
using namespace database_test;

namespace {

const std::uint32_t kPages = bench_short::Size(12800u, 128u);  // 100 MB of pages (1 MB in the short run)

void LmdbCheck(int rc, const char* what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + ": " + mdb_strerror(rc));
}

void PageKey(std::uint32_t i, std::uint8_t key[4]) {
  key[0] = static_cast<std::uint8_t>(i >> 24);
  key[1] = static_cast<std::uint8_t>(i >> 16);
  key[2] = static_cast<std::uint8_t>(i >> 8);
  key[3] = static_cast<std::uint8_t>(i);
}

// Page i's text from byte 24 on (the store writes its own page header).
bool SameText(const std::uint8_t* page, std::uint32_t i) {
  const auto expected = bench_data::TextPage(i);
  return std::memcmp(page + 24, expected.data() + 24, kPageSize - 24) == 0;
}

struct TTextStore {
  TTempDir dir;
  std::vector<std::uint32_t> pages;  // store page number of text page i
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  std::uint64_t storedBytes = 0;

  TTextStore() {
    LmdbCheck(mdb_env_create(&env), "env_create");
    LmdbCheck(mdb_env_set_mapsize(env, std::size_t{2} << 30), "mapsize");
    LmdbCheck(mdb_env_open(env, dir.File("text.mdb").c_str(), MDB_NOSUBDIR, 0644), "env_open");
    MDB_txn* txn;
    LmdbCheck(mdb_txn_begin(env, nullptr, 0, &txn), "txn_begin");
    LmdbCheck(mdb_dbi_open(txn, nullptr, 0, &dbi), "dbi_open");
    TStoreSession s(std::make_shared<TGdfLocalFiler>(dir.File("text.gdf"), false, "BENCH"));
    s.Start(false);
    for (std::uint32_t i = 0; i < kPages; ++i) {
      const auto page = bench_data::TextPage(i);
      pages.push_back(s.NewPage(page));
      std::uint8_t key[4];
      PageKey(i, key);
      MDB_val k{4, key};
      MDB_val v{kPageSize, const_cast<std::uint8_t*>(page.data())};
      LmdbCheck(mdb_put(txn, dbi, &k, &v, MDB_APPEND), "put");
    }
    s.Commit();
    LmdbCheck(mdb_txn_commit(txn), "commit");
    storedBytes = std::filesystem::file_size(dir.File("text.gdf"));
  }
  ~TTextStore() { mdb_env_close(env); }
  std::unique_ptr<TStoreSession> OpenStore() {
    auto s = std::make_unique<TStoreSession>(std::make_shared<TGdfLocalFiler>(dir.File("text.gdf"), true, "BENCH"));
    s->Start(true);
    return s;
  }
};

TTextStore& TextStore() {
  static TTextStore store;
  return store;
}

// A sample of pages read through the store and compared in full.
bool StoreReadsBack(TStoreSession& s, const TTextStore& t) {
  for (std::uint32_t i = 0; i < kPages; i += 97)
    if (!SameText(s.Reader().GetPage(t.pages[i], kLoad), i)) return false;
  return true;
}

void BM_Lmdb_TextPageRead(benchmark::State& state) {
  TTextStore& t = TextStore();
  std::mt19937 rng(3);
  std::vector<std::uint8_t> copy(kPageSize);
  MDB_txn* txn;
  LmdbCheck(mdb_txn_begin(t.env, nullptr, MDB_RDONLY, &txn), "txn_begin");
  auto get = [&](std::uint32_t i) {
    std::uint8_t key[4];
    PageKey(i, key);
    MDB_val k{4, key};
    MDB_val v;
    LmdbCheck(mdb_get(txn, t.dbi, &k, &v), "get");
    std::memcpy(copy.data(), v.mv_data, kPageSize);
  };
  for (std::uint32_t i = 0; i < kPages; ++i) get(i);  // warm
  for (auto _ : state) {
    get(rng() % kPages);
    benchmark::DoNotOptimize(copy.data());
  }
  for (std::uint32_t i = 0; i < kPages; i += 97) {
    get(i);
    if (!SameText(copy.data(), i)) {
      state.SkipWithError("LMDB gave a page back changed");
      break;
    }
  }
  mdb_txn_abort(txn);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel("text pages");
}
BENCHMARK(BM_Lmdb_TextPageRead)->MinTime(bench_short::MinTime(1.0));

// Arg 0: the default cache of 512 pages; 1: InitialCache sized to the store.
void BM_Store_TextPageRead(benchmark::State& state) {
  TTextStore& t = TextStore();
  const bool sized = state.range(0) != 0;
  // Room for every page and the page table's own blocks.
  if (sized) TCachePool::Instance().Configure(kPages + kPages / 8 + 512);
  {
    auto s = t.OpenStore();
    std::mt19937 rng(3);
    std::vector<std::uint8_t> copy(kPageSize);
    for (std::uint32_t i = 0; i < kPages; ++i) s->Reader().GetPage(t.pages[i], kLoad);  // warm
    for (auto _ : state) {
      const std::uint8_t* buffer = s->Reader().GetPage(t.pages[rng() % kPages], kLoad);
      std::memcpy(copy.data(), buffer, kPageSize);
      benchmark::DoNotOptimize(copy.data());
    }
    if (!StoreReadsBack(*s, t)) state.SkipWithError("the store gave a page back changed");
  }
  if (sized) TCachePool::Instance().Configure(512);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel(std::string(sized ? "InitialCache = store" : "default cache") + ", text pages stored in " +
                 std::to_string(t.storedBytes / (1 << 20)) + " MiB");
}
BENCHMARK(BM_Store_TextPageRead)->Arg(0)->Arg(1)->MinTime(bench_short::MinTime(1.0));

}  // namespace
