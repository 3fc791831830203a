// Damaged streams never crash the reader or the converters: every failure is
// the platform's read error. Bounded here (fixed seed); a longer run under the
// sanitizers is done by hand with TELVANTO_FUZZ_ITERATIONS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <random>

#include "fixtures.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "test_model.h"

using namespace component;

using namespace testmodel;

namespace {

// The variable replaces each caller's own count instead of scaling it. atoi yields 0 for text that
// does not start with a number, and loops bounded by it then run no rounds at all.
int Iterations(int fallback) {
  const char* env = std::getenv("TELVANTO_FUZZ_ITERATIONS");
  return env ? std::atoi(env) : fallback;
}

// Runs f; only success or EReadError (and its subclasses) are allowed.
template <class F>
void ExpectReadErrorOrSuccess(F&& f, const std::string& input) {
  try {
    // The read error has to be caught first, so that the wider std::exception handler below sees
    // only the types that count as failures.
    f();
  } catch (const EReadError&) {
  } catch (const std::exception& e) {
    // ADD_FAILURE records the failure and goes on, so one bad input does not hide the ones after
    // it.
    ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what() << " for input of " << input.size()
                  << " bytes";
  }
}

// Works on its own copy and makes one to four edits, each at a fresh random position; later edits
// see the result of the earlier ones.
std::string Mutate(std::string s, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 5);
  int edits = 1 + static_cast<int>(rng() % 4);
  // The empty check guards the remainder below: a truncation at position 0 leaves nothing, and
  // rng() % 0 would be undefined.
  for (int e = 0; e < edits && !s.empty(); ++e) {
    std::size_t pos = rng() % s.size();
    switch (kind(rng)) {
      case 0: s[pos] = static_cast<char>(rng()); break;                         // random byte
      case 1: s[pos] = static_cast<char>(s[pos] ^ (1 << (rng() % 8))); break;   // bit flip
      // A cut that reaches past the end removes only what is left, since erase clamps its count.
      case 2: s.erase(pos, 1 + rng() % 8); break;                               // cut
      case 3: s.insert(pos, std::string(1 + rng() % 4, static_cast<char>(rng()))); break;
      case 4: s.resize(pos); break;                                             // truncate
      case 5: s[pos] = "\x00\x01\x04\x0A\x0C\x0E\x12\xFF"[rng() % 8]; break;     // interesting tags
    }
  }
  return s;
}

class ComponentFuzz : public ::testing::Test {
protected:
  void SetUp() override { RegisterTestClasses(); }
  // References that wait for a root outlive the reader in a shared list, so they are dropped here
  // and no test inherits them from the one before.
  void TearDown() override { RemoveFixupReferences(nullptr, {}); }
};

TEST_F(ComponentFuzz, DamagedBinaryStreams) {
  // The headers contain zero bytes, so each literal needs its length: 3 + 9 + 7 = 19 bytes with
  // the name TTESTFORM and 3 + 1 + 7 = 11 with X.
  const std::string seeds[] = {
      fixtures::SmallFormResource(),
      std::string("\xFF\x0A\x00" "TTESTFORM" "\x00\x30\x10\x00\x00\x00\x00", 19) +
          component::TextToBinary(Crlf(fixtures::FormText())),
      std::string("\xFF\x0A\x00" "X" "\x00\x30\x10\x00\x00\x00\x00", 11) +
          component::TextToBinary(Crlf(fixtures::kDataModuleText)),
      fixtures::KindsResource(),
  };
  std::mt19937 rng(4711);
  const int n = Iterations(1500);
  for (int i = 0; i < n; ++i) {
    // The four seeds take turns, so the default 1500 rounds damage each of them 375 times.
    const std::string& seed = seeds[static_cast<std::size_t>(i) % std::size(seeds)];
    std::string input = Mutate(seed, rng);
    // Read as a root, with and without an error handler that skips everything.
    for (int handled = 0; handled < 2; ++handled) {
      ExpectReadErrorOrSuccess(
          [&] {
            TMemoryStream in(input);
            ReadResHeader(in);
            auto form = component::MakeOwned<TTestForm>();
            TReader reader(in);
            // Without the handler the first error ends the read; with it the reader goes on behind
            // the error and reaches later parts of the same damaged input.
            if (handled) reader.OnError = [](TReader&, const std::string&, bool& h) { h = true; };
            reader.ReadRootComponent(form.get());
          },
          input);
    }
    ExpectReadErrorOrSuccess(
        [&] {
          TMemoryStream in(input), out;
          ObjectResourceToText(in, out);
        },
        input);
  }
  // Every root read above is gone again, so no reference may still wait for one.
  EXPECT_EQ(PendingFixupCount(), 0);
}

TEST_F(ComponentFuzz, RandomBytesAndTruncations) {
  std::mt19937 rng(99);
  const std::string full = component::TextToBinary(Crlf(fixtures::FormText()));
  // Tries each proper prefix of the form, from the empty string to one byte short of the whole.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    std::string input = full.substr(0, cut);
    ExpectReadErrorOrSuccess(
        [&] {
          TMemoryStream in(input);
          auto form = component::MakeOwned<TTestForm>();
          ReadComponentFromStream(in, form.get());
        },
        input);
    ExpectReadErrorOrSuccess([&] { component::BinaryToText(input); }, input);
  }
  for (int i = 0; i < Iterations(500); ++i) {
    std::string input = "TPF0";
    std::size_t len = rng() % 200;
    // Values 0 to 23 behind an intact signature get past the first check and into the value
    // parsing.
    for (std::size_t k = 0; k < len; ++k) input += static_cast<char>(rng() % 24);  // mostly valid tags
    ExpectReadErrorOrSuccess([&] { component::BinaryToText(input); }, input);
  }
}

TEST_F(ComponentFuzz, DeepNestingIsRefused) {
  std::string deep = "TPF0";
  // Each 13-byte block is a length byte, the ten letters of the class name, an empty name and the
  // end of the properties. The next block therefore opens a child inside it, 5000 levels deep.
  for (int i = 0; i < 5000; ++i) deep += std::string("\x0ATTestLabel\x00\x00", 13);
  EXPECT_THROW(component::BinaryToText(deep), EReadError);
  std::string lists("TPF0\x0ATTestLabel\x00\x06Values", 23);
  // Every \x01 opens a list inside the list before it, which nests values instead of components.
  lists += std::string(100000, '\x01');
  EXPECT_THROW(component::BinaryToText(lists), EReadError);
  std::string text = "object A: TTestForm\n";
  for (int i = 0; i < 5000; ++i) text += "object B: TTestLabel\n";
  EXPECT_THROW(component::TextToBinary(text), EReadError);
}

TEST_F(ComponentFuzz, DamagedTextStreams) {
  const std::string seeds[] = {Crlf(fixtures::FormText()), Crlf(fixtures::KindsText())};
  std::mt19937 rng(1234);
  for (int i = 0; i < Iterations(1500); ++i) {
    std::string input = Mutate(seeds[i % 2], rng);
    ExpectReadErrorOrSuccess(
        [&] {
          // Text that no longer parses ends the round here with a read error; only text that still
          // converts reaches the reader below.
          std::string binary = component::TextToBinary(input);
          TMemoryStream in(binary);
          auto form = component::MakeOwned<TTestForm>();
          TReader reader(in);
          reader.OnError = [](TReader&, const std::string&, bool& h) { h = true; };
          reader.ReadRootComponent(form.get());
        },
        input);
  }
}

}  // namespace
