// B-tree list next to LMDB in the same run: 1,000,000 random 8-byte keys
// with 6-byte values inserted in one durable transaction, then random point
// lookups of those keys, with caches large enough to hold the tree (the
// page cache is raised to 16384 pages for these runs; LMDB maps the file).

#include <lmdb.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/schema/btree_list.h"
#include "database/store/cache_pool.h"
#include "database/store/file_format.h"
#include "tests/database/support/store_session.h"
#include "bench/support/short_mode.h"

using namespace database;
using namespace database_test;

namespace {

// Times inserts and random lookups for the store's B-tree list and for LMDB over one shared set of
// keys. Keys() makes the set once, and KeyBytes and ValueBytes turn each number into the same key
// and value bytes for both sides. BuildTree and FillLmdb load a fresh file; the insert benchmarks
// time that load, while the lookup benchmarks load first and then time reads in the order
// LookupOrder() gives. Values are computed from the key, so a lookup can check its result without
// a second table.
const int kKeys = bench_short::Size(1000000, 10000);  // 10,000 in the short run
constexpr int kKeyBytes = 8;
constexpr int kValueBytes = 6;

void LmdbCheck(int rc, const char* what) {
  // LMDB returns 0 for success; other codes become an exception, so a failed setup call ends the
  // run.
  if (rc != 0) throw std::runtime_error(std::string(what) + ": " + mdb_strerror(rc));
}

// Distinct random keys (big-endian bytes of random 64-bit values) and their values.
const std::vector<std::uint64_t>& Keys() {
  // Built once on first use. The fixed seed gives both stores the same keys in the same order.
  static const std::vector<std::uint64_t> keys = [] {
    std::mt19937_64 rng(20261212);
    std::vector<std::uint64_t> k(kKeys);
    for (auto& v : k) v = rng();
    std::sort(k.begin(), k.end());
    // unique needs the sorted order to find duplicates. Dropping them may leave fewer than kKeys
    // entries, so counts are compared with Keys().size().
    k.erase(std::unique(k.begin(), k.end()), k.end());
    // The sort left the keys ascending; without the shuffle the inserts would be sequential rather
    // than random.
    std::shuffle(k.begin(), k.end(), rng);
    return k;
  }();
  return keys;
}

void KeyBytes(std::uint64_t v, std::uint8_t* out) {
  // Highest byte first, so that comparing bytes gives the numeric order: 0x0102030405060708
  // becomes 01 02 03 04 05 06 07 08.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}
void ValueBytes(std::uint64_t v, std::uint8_t* out) {
  // The shift binds tighter than the xor. The low six bytes are taken lowest first: for
  // 0x0102030405060708 the first is 0x08 ^ 0x5A = 0x52.
  for (int i = 0; i < kValueBytes; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i) ^ 0x5A);
}

// Entries: key then value; the order looks at the key only.
int CompareKeys(const GdfItem* a, const GdfItem* b) {
  // memcmp matches the numeric order of the big-endian keys and is also how LMDB orders keys by
  // default.
  return std::memcmp(a + kEntryKey, b + kEntryKey, kKeyBytes);
}

std::string Entry(std::uint64_t v) {
  std::uint8_t kv[kKeyBytes + kValueBytes];
  KeyBytes(v, kv);
  ValueBytes(v, kv + kKeyBytes);
  return MakeEntry(kv, sizeof kv);
}

// Declare this before the session, so that the cache goes back to 512 pages only after the session
// is destroyed.
struct TCacheScope {
  TCacheScope() { TCachePool::Instance().Configure(16384); }
  ~TCacheScope() { TCachePool::Instance().Configure(512); }
};

// Builds a tree file with every key; returns false on a wrong count.
bool BuildTree(const std::string& path, TStoreSession*& keep, std::unique_ptr<TStoreSession>& owner) {
  owner = std::make_unique<TStoreSession>(std::make_shared<TGdfLocalFiler>(path, false, "BTREE"));
  owner->Start(false);
  auto* t = static_cast<TGdfBtreeList*>(owner->Storage().DefineObject("TGdfBtreeList", "Keys", true));
  // The comparison must be set before the first insert, since it decides where each entry goes.
  t->SetCompare(CompareKeys);
  for (std::uint64_t v : Keys()) {
    const std::string e = Entry(v);
    GdfItemAddress a;
    t->InsertKey(reinterpret_cast<const GdfItem*>(e.data()), a);
  }
  // Counted inside the transaction, before the commit; a lost or doubled entry makes it differ.
  const bool ok = t->Count() == static_cast<std::int64_t>(Keys().size());
  owner->Commit();
  // keep only borrows the session and is valid as long as owner holds it.
  keep = owner.get();
  return ok;
}

void BM_Btree_Insert1MRandomKeys(benchmark::State& state) {
  TCacheScope cache;
  for (auto _ : state) {
    TTempDir dir;
    std::unique_ptr<TStoreSession> owner;
    TStoreSession* s = nullptr;
    if (!BuildTree(dir.File("tree.gdf"), s, owner)) state.SkipWithError("wrong number of entries");
    // Closing the session is left out of the time; the commit inside BuildTree is part of it.
    state.PauseTiming();
    owner.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Keys().size()));
}
// Real time is used so that waiting for the disk at commit counts, which CPU time would miss.
BENCHMARK(BM_Btree_Insert1MRandomKeys)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_short::Iterations(2));

// An LMDB file in dir with every key put in one write transaction, which is
// left open for the caller to inspect and commit.
struct TLmdbFill {
  MDB_env* env;
  MDB_txn* txn;
  MDB_dbi dbi;
};

TLmdbFill FillLmdb(const TTempDir& dir) {
  MDB_env* env;
  LmdbCheck(mdb_env_create(&env), "env_create");
  // The map size is the upper limit of the file, here 1 GiB. The full run holds about 14 MB of
  // keys and values, and a put beyond the limit would fail.
  LmdbCheck(mdb_env_set_mapsize(env, std::size_t{1} << 30), "mapsize");
  // MDB_NOSUBDIR makes the path the data file itself instead of a directory.
  LmdbCheck(mdb_env_open(env, dir.File("lmdb.mdb").c_str(), MDB_NOSUBDIR, 0644), "env_open");
  MDB_txn* txn;
  MDB_dbi dbi;
  LmdbCheck(mdb_txn_begin(env, nullptr, 0, &txn), "txn_begin");
  LmdbCheck(mdb_dbi_open(txn, nullptr, 0, &dbi), "dbi_open");
  for (std::uint64_t v : Keys()) {
    std::uint8_t key[kKeyBytes], value[kValueBytes];
    KeyBytes(v, key);
    ValueBytes(v, value);
    MDB_val k{kKeyBytes, key}, d{kValueBytes, value};
    // mdb_put copies key and value into the database, so the stack buffers can be reused for the
    // next key.
    LmdbCheck(mdb_put(txn, dbi, &k, &d, 0), "put");
  }
  return {env, txn, dbi};
}

void BM_Lmdb_Insert1MRandomKeys(benchmark::State& state) {
  for (auto _ : state) {
    TTempDir dir;
    auto [env, txn, dbi] = FillLmdb(dir);
    MDB_stat st;
    // The count must be read before the commit, which frees the transaction handle.
    LmdbCheck(mdb_stat(txn, dbi, &st), "stat");
    LmdbCheck(mdb_txn_commit(txn), "commit");
    if (st.ms_entries != Keys().size()) state.SkipWithError("wrong number of entries");
    state.PauseTiming();
    mdb_env_close(env);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Keys().size()));
}
BENCHMARK(BM_Lmdb_Insert1MRandomKeys)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_short::Iterations(2));

std::vector<std::uint64_t> LookupOrder() {
  std::vector<std::uint64_t> order = Keys();
  // A fixed seed of its own: both lookups visit the keys in the same order, which is not the
  // insertion order.
  std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
  return order;
}

void BM_Btree_RandomLookup(benchmark::State& state) {
  TCacheScope cache;
  TTempDir dir;
  std::unique_ptr<TStoreSession> owner;
  TStoreSession* s = nullptr;
  if (!BuildTree(dir.File("tree.gdf"), s, owner)) {
    state.SkipWithError("wrong number of entries");
    return;
  }
  s->Start(true);
  auto* t = static_cast<TGdfBtreeList*>(s->Storage().ChildByName("Keys"));
  // The list is fetched again by name in this read transaction and needs its comparison before the
  // first FindKey.
  t->SetCompare(CompareKeys);
  const std::vector<std::uint64_t> order = LookupOrder();
  // Warm the cache with one pass.
  std::size_t i = 0;
  for (std::uint64_t v : order) {
    const std::string e = Entry(v);
    GdfItemAddress a;
    t->FindKey(reinterpret_cast<const GdfItem*>(e.data()), a);
  }
  for (auto _ : state) {
    const std::uint64_t v = order[i++ % order.size()];
    // The entry is laid out by hand to keep Entry's string out of the timed loop. Its value bytes
    // stay zero, as CompareKeys looks at the key only.
    std::uint8_t probe[kEntryKey + kKeyBytes + kValueBytes] = {};
    probe[0] = sizeof probe;
    KeyBytes(v, probe + kEntryKey);
    GdfItemAddress a;
    if (!t->FindKey(probe, a)) {
      state.SkipWithError("key not found");
      break;
    }
    const GdfItem* e = t->ItemAt(a);
    std::uint8_t expect[kValueBytes];
    ValueBytes(v, expect);
    // The value follows the 8 key bytes; comparing it makes the loop read the entry found, not
    // just locate it.
    if (!e || std::memcmp(e + kEntryKey + kKeyBytes, expect, kValueBytes) != 0) {
      state.SkipWithError("wrong value");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  s->Commit();
}
BENCHMARK(BM_Btree_RandomLookup)->MinTime(bench_short::MinTime(1.0));

void BM_Lmdb_RandomLookup(benchmark::State& state) {
  TTempDir dir;
  auto [env, txn, dbi] = FillLmdb(dir);
  LmdbCheck(mdb_txn_commit(txn), "commit");
  // The commit ended the write transaction, so txn is reused for a read-only one that lasts
  // through the loop.
  LmdbCheck(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "txn_begin");
  const std::vector<std::uint64_t> order = LookupOrder();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::uint64_t v = order[i++ % order.size()];
    std::uint8_t key[kKeyBytes];
    KeyBytes(v, key);
    MDB_val k{kKeyBytes, key}, d;
    std::uint8_t expect[kValueBytes];
    ValueBytes(v, expect);
    // The size is checked before memcmp so that a shorter value is not read past its end.
    if (mdb_get(txn, dbi, &k, &d) != 0 || d.mv_size != kValueBytes || std::memcmp(d.mv_data, expect, kValueBytes) != 0) {
      state.SkipWithError("wrong value");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  // Ends the read transaction, which has nothing to write, before the environment is closed.
  mdb_txn_abort(txn);
  mdb_env_close(env);
}
BENCHMARK(BM_Lmdb_RandomLookup)->MinTime(bench_short::MinTime(1.0));

}  // namespace
