// A child process runs write transactions on a table (records with index
// keys, identities and blobs) and is killed at random moments; after every
// kill a new process sees exactly the last committed state or the one in
// flight, and the indexes, "$ID" and the blobs agree with the records.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "tests/database/support/killed_writer.h"
#include "tests/database/support/store_session.h"

using namespace database;
using namespace database_test;

namespace {

// Checks crash recovery with content that can be worked out again from one number. For each new
// state the child adds a record whose key and blob follow from its Seq, drops the one five back,
// commits and then reports the state. The parent finds the highest Seq in the store and derives
// from it what else must be there, so it keeps no copy of the data. Each child resumes from the
// store, not from the parent's count.
constexpr std::int32_t kKept = 5;  // records of the last five states stay

// Sizes run from 1 to 6000 bytes, so a blob is never empty: state 1 gives 978 bytes, state 5 gives
// 4886, state 7 wraps to 840. The starting byte shifts by 31 per state, so neighbouring blobs
// differ at once.
std::string BlobOf(std::int32_t state) {
  std::string s(static_cast<std::size_t>((state * 977) % 6000 + 1), '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((state * 31 + static_cast<std::int32_t>(i)) & 0xFF);
  return s;
}

TGdfTable& Recs(TStoreSession& s) { return *static_cast<TGdfTable*>(s.Storage().OpenObject("Recs")); }

[[noreturn]] void RunChild(const std::string& path, int reportFd) {
  try {
    TStoreSession s(std::make_shared<TGdfLocalFiler>(path, false, "TCRASH"));
    std::int32_t state = 0;
    {
      s.Start(false);
      TGdfTable& t = Recs(s);
      // An empty table leaves state at 0, so the first record ever written gets Seq 1.
      for (t.First(); !t.Eof(); t.Next())
        state = std::max(state, static_cast<TGdfIntegerField*>(t.FieldByName("Seq"))->GetValue());
      s.Storage().Forget(&t);
      s.Commit();
    }
    for (;;) {
      ++state;
      s.Start(false);
      TGdfTable& t = Recs(s);
      t.Insert(nullptr);
      static_cast<TGdfIntegerField*>(t.FieldByName("Seq"))->SetValue(state);
      t.FieldByName("Key")->SetAsString("k" + std::to_string(state));
      static_cast<TGdfBlobField*>(t.FieldByName("Body"))->WriteBlob(BlobOf(state));
      t.Post();
      // No Next in the header: DeleteCurrent already lands on the following record, and a further
      // step would skip one. At state 7 this removes Seq 2 and below and keeps 3 to 7.
      for (t.First(); !t.Eof();) {
        if (static_cast<TGdfIntegerField*>(t.FieldByName("Seq"))->GetValue() <= state - kKept)
          t.DeleteCurrent(true);
        else
          t.Next();
      }
      s.Storage().Forget(&t);  // the next transaction reloads the schema
      s.Commit();
      // Sent only after Commit has returned; a kill between the two leaves the store one state
      // ahead of the last report.
      if (::write(reportFd, &state, sizeof state) != sizeof state) ::_exit(3);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "child: %s\n", e.what());
    ::_exit(2);
  }
}

// The state the store holds, checked whole.
std::int32_t CheckStore(const std::string& path) {
  TStoreSession check(std::make_shared<TGdfLocalFiler>(path, true, "TCRASH"));
  check.Start(true);
  TGdfTable& t = Recs(check);
  std::set<std::int32_t> seqs;
  for (t.First(); !t.Eof(); t.Next()) {
    const std::int32_t seq = static_cast<TGdfIntegerField*>(t.FieldByName("Seq"))->GetValue();
    seqs.insert(seq);
    EXPECT_EQ(t.FieldByName("Key")->GetAsString(), "k" + std::to_string(seq));
    EXPECT_EQ(static_cast<TGdfBlobField*>(t.FieldByName("Body"))->ReadBlob(), BlobOf(seq)) << "blob of " << seq;
    for (int i = 0; i < t.IndexCount(); ++i) EXPECT_TRUE(t.GetIndex(i)->HoldsCurrentRecord()) << seq;
  }
  const std::int32_t state = seqs.empty() ? 0 : *seqs.rbegin();
  std::set<std::int32_t> want;
  // State 7 wants 3 to 7, state 3 wants 1 to 3, and an empty store wants nothing.
  for (std::int32_t s = std::max(1, state - kKept + 1); s <= state; ++s) want.insert(s);
  EXPECT_EQ(seqs, want);
  // With every record found in each index above, equal counts rule out entries left by deleted
  // records.
  for (int i = 0; i < t.IndexCount(); ++i) EXPECT_EQ(t.GetIndex(i)->Count(), static_cast<std::int64_t>(seqs.size()));
  EXPECT_EQ(check.Storage().VerifyIdIndex(false), 0);
  EXPECT_EQ(check.Storage().IdIndex()->Count(), static_cast<std::int64_t>(seqs.size()));
  // Chunks of deleted records are gone with them.
  std::int64_t chunks = 0;
  // Up to 4000 bytes count as one chunk, larger blobs as pieces of 2000 rounded up: 4886 bytes
  // give 3.
  for (std::int32_t s : seqs) chunks += (static_cast<std::int64_t>(BlobOf(s).size()) > 4000) ? (static_cast<std::int64_t>(BlobOf(s).size()) + 1999) / 2000 : 1;
  EXPECT_EQ(check.Storage().BlobTable()->Count(), chunks);
  check.Storage().Forget(&t);
  check.Commit();
  return state;
}

TEST(TableCrashTest, KilledWriterLeavesCommittedOrInFlightState) {
  TTempDir dir;
  const std::string path = dir.File("tcrash.gdf");
  {
    TStoreSession s(std::make_shared<TGdfLocalFiler>(path, false, "TCRASH"));
    s.Start(false);
    s.Storage().ExecuteDDL(
        "create TGdfItemClass TRec (TGdfObjectIDField ThisID; TGdfIntegerField Seq; TGdfCharField Key; "
        "TGdfBlobField Body); create table Recs on TRec; create unique index KX on Recs (Key);"
        "create index SX on Recs (DESC Seq)");
    s.Commit();
  }
  std::mt19937 rng(20261213);
  std::int32_t committed = 0;
  const int kills = KillCount("TELVANTO_DB_TABLE_CRASH_KILLS");
  for (int round = 0; round < kills; ++round) {
    const TKilledWriter killed = RunAndKillWriter([&path](int fd) { RunChild(path, fd); },
                                                  static_cast<std::uint32_t>(committed), rng, 30000);
    ASSERT_TRUE(killed.error.empty()) << killed.error;
    const auto reported = static_cast<std::int32_t>(killed.reported);
    const std::int32_t state = CheckStore(path);
    ASSERT_TRUE(state == reported || state == reported + 1)
        << "round " << round << ": store at " << state << ", last reported commit " << reported;
    // The EXPECTs in CheckStore do not end the test, so stop here before another child writes over
    // the evidence.
    ASSERT_FALSE(::testing::Test::HasFailure()) << "round " << round;
    // Taken from the store, since the next child goes on from its highest Seq, which may be one
    // past the report.
    committed = state;
  }
  EXPECT_GT(committed, 0);
  std::printf("%d kills, store at state %d\n", kills, committed);
}

}  // namespace
