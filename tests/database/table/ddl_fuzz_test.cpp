// Mutated and random definition scripts, seeded from the language's own
// examples: they raise only the database's exceptions, and the store still
// commits, reopens and verifies. TELVANTO_DDL_FUZZ_ITERATIONS sets the
// number of scripts (2,000 by default).

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "database/store/gdf_exception.h"
#include "database/table/table.h"
#include "tests/database/support/schema_fixture.h"

using database_test::SchemaFixture;

namespace {

const std::vector<std::string> kSeeds = {
    "drop Calls; drop TCalls; create TGdfItemClass TCalls (TGdfCharField Name;\r\nTGdfIntegerField Count;\r\n);"
    "create table Calls on TCalls;",
    "create unique index IX on Calls (Name, DESC Count)",
    "create index NX on Calls (Count)",
    "parent TCalls; create TGdfItemClass TSub (TGdfIntegerField Extra)",
    "create unique index SX on Calls [TSub] (Extra)",
    "set Calls [Balance=70]; set TCalls.Name [DefSize=30;DefaultValue=x]",
    "version 1.0.0.1",
    "rebuild Calls.IX; rebuild $ID",
    "create TGdfItemClass TA ( TGdfCharField Name; TGdfIntegerField Count; ) // comment ; here",
    "create TGdfTable T2 [BaseStructureName=TA] ( )",
    "drop TA; drop T2",
};

const char* const kWords[] = {"create", "table", "index", "unique", "on", "drop", "set", "parent", "rebuild",
                              "version", "TGdfItemClass", "TGdfCharField", "TGdfIntegerField", "TGdfTable",
                              "TGdfIndex", "(", ")", "[", "]", ";", "//", "Calls", "TCalls", "$ID", "$BLOB",
                              "IX", "DESC ", ",", "=", " ", "\n", "TBlobClassNode", "Name", "Count"};

std::string Mutate(std::mt19937& rng, std::string s) {
  const int steps = 1 + static_cast<int>(rng() % 3);
  for (int k = 0; k < steps; ++k) {
    const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 5) {
      case 0:  // delete a run
        if (!s.empty() && pos < s.size()) s.erase(pos, 1 + rng() % 8);
        break;
      case 1:  // a random byte
        s.insert(pos, 1, static_cast<char>(rng() % 256));
        break;
      case 2:  // a word of the language
        s.insert(pos, kWords[rng() % std::size(kWords)]);
        break;
      case 3:  // splice another seed
        s.insert(pos, kSeeds[rng() % kSeeds.size()]);
        break;
      default:  // replace a byte
        if (!s.empty() && pos < s.size()) s[pos] = static_cast<char>(rng() % 128);
        break;
    }
  }
  return s;
}

class DdlFuzzTest : public SchemaFixture {};

}  // namespace

TEST_F(DdlFuzzTest, ScriptsRaiseOnlyTheDatabasesExceptions) {
  int iterations = 2000;
  if (const char* env = std::getenv("TELVANTO_DDL_FUZZ_ITERATIONS")) iterations = std::max(1, std::atoi(env));
  std::mt19937 rng(20261212);
  int failures = 0;
  for (int i = 0; i < iterations; ++i) {
    std::string script = rng() % 8 == 0 ? std::string() : kSeeds[rng() % kSeeds.size()];
    if (script.empty()) {
      for (int w = 0, n = 1 + static_cast<int>(rng() % 12); w < n; ++w) script += kWords[rng() % std::size(kWords)];
    } else if (rng() % 4 != 0) {
      // A quarter of the seeds run as they are, so later scripts find a schema.
      script = Mutate(rng, script);
    }
    try {
      Storage().ExecuteDDL(script);
    } catch (const EGdfException&) {
      ++failures;
    } catch (const std::exception& e) {
      FAIL() << "script " << i << " raised a foreign exception: " << e.what() << "\n" << script;
    }
    ASSERT_EQ(Storage().DDLDepth(), 0);
    if (i % 500 == 499) {
      Reopen();  // commits what the scripts built
      ASSERT_EQ(Storage().VerifyIdIndex(false), 0);
    }
  }
  // Both kinds occur: scripts that run and scripts that are refused.
  EXPECT_GT(failures, 0);
  EXPECT_GT(iterations - failures, iterations / 100);
  std::cout << iterations - failures << " of " << iterations << " scripts ran\n";
  Reopen();
  EXPECT_EQ(Storage().VerifyIdIndex(false), 0);
  // The built-ins survive whatever the scripts did.
  ASSERT_NE(Storage().BlobTable(), nullptr);
  ASSERT_NE(Storage().IdIndex(), nullptr);
  EXPECT_EQ(Storage().BlobTable()->IndexCount(), 1);
}
