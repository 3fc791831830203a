// Field types: stored forms, conversions, defaults, TypeIds, compare and
// separators, on fields bound to a provider in edit or browse state.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/store/change_counter.h"
#include "database/store/gdf_exception.h"
#include "database/store/packed_record.h"
#include "database/table/field_types.h"
#include "platform/format.h"
#include "platform/variant.h"

namespace {

// The length is explicit, so zero bytes inside or at the end survive and take part in string
// comparisons.
std::string Bytes(const std::uint8_t* p, int n) { return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)); }
// Points into s and is valid only while s lives. A temporary passed straight into a call is fine,
// since it lasts until the full expression ends.
const std::uint8_t* U(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
int L(const std::string& s) { return static_cast<int>(s.size()); }

// A provider without a list: edit state by default; Browse() points it at a
// record whose field 0 holds the given stored bytes (or none).
struct TFieldRig {
  // The 13 matches the bytes that Browse leaves free ahead of the packed record; change both
  // together.
  TGdfItemProvider provider{nullptr, 0, 13};
  // The provider gets a raw pointer into this buffer, which the next Browse refills.
  std::vector<std::uint8_t> record;
  TFieldRig() { provider.ProviderState = 2; }
  void Browse(const std::string* stored) {
    // Zero filling also supplies the high byte of the count, which is not set below. The room
    // bounds the value: 4 header bytes plus n must stay within 4096.
    record.assign(13 + 4096, 0);
    // One value: u16 count 1, u16 end offset, then the bytes (none: null).
    const int n = stored ? L(*stored) : 0;
    std::uint8_t* packed = record.data() + 13;
    packed[0] = 1;
    // The end offset is stored low byte first and counts from the start of the packed record,
    // header included. A four-byte integer ends at 8 (bytes 8, 0); a null value ends at 4, right
    // behind the header.
    packed[2] = static_cast<std::uint8_t>((4 + n) & 0xFF);
    packed[3] = static_cast<std::uint8_t>((4 + n) >> 8);
    if (stored) std::memcpy(packed + 4, stored->data(), static_cast<std::size_t>(n));
    const std::size_t size = static_cast<std::size_t>(4 + n);
    provider.ProviderState = 1;
    provider.Resolved(record.data(), static_cast<int>(13 + size), ChangeCounter());
  }
};

// The field keeps working with the rig's provider, so the rig must outlive it. An empty def means
// no default at all, not an empty one.
template <class F>
std::unique_ptr<F> MakeField(TFieldRig& rig, const std::string& def = {}) {
  auto f = std::make_unique<F>();
  // Index 0 is the single value that Browse writes.
  f->Hdr()->SetFieldIndex(0);
  if (!def.empty()) f->Hdr()->SetDefaultValue(def);
  f->BindProvider(&rig.provider);
  return f;
}

// A missing value becomes a marker text, so a failed comparison shows null apart from a value of
// zero bytes.
std::string Stored(const TGdfField& f) {
  const std::uint8_t* p;
  int n;
  return f.GetData(p, n) ? Bytes(p, n) : std::string("<none>");
}

// Copies the integer as it lies in memory, so expected values follow the byte order of the machine
// running the test.
std::string I32(std::int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}
// Keeps the exact bit pattern, including the sign of a NaN, which CompareTable relies on.
std::string F64(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}

}  // namespace

TEST(FieldTypes, TypeIds) {
  TFieldRig rig;
  // TypeIds are not unique per class: the base field, the byte array and the short reference all
  // answer 64.
  EXPECT_EQ(MakeField<TGdfField>(rig)->TypeId(), 64);
  EXPECT_EQ(MakeField<TGdfIntegerField>(rig)->TypeId(), 66);
  EXPECT_EQ(MakeField<TGdfFloatField>(rig)->TypeId(), 67);
  EXPECT_EQ(MakeField<TGdfBooleanField>(rig)->TypeId(), 68);
  EXPECT_EQ(MakeField<TGdfCharField>(rig)->TypeId(), 70);
  EXPECT_EQ(MakeField<TGdfDateTimeField>(rig)->TypeId(), 71);
  EXPECT_EQ(MakeField<TGdfByteArrayField>(rig)->TypeId(), 64);
  EXPECT_EQ(MakeField<TGdfObjectIDField>(rig)->TypeId(), 79);
  EXPECT_EQ(MakeField<TGdfShortReferenceField>(rig)->TypeId(), 64);
  EXPECT_EQ(MakeField<TGdfReferenceField>(rig)->TypeId(), 80);
  auto blob = MakeField<TGdfBlobField>(rig);
  EXPECT_EQ(blob->TypeId(), 81);
  // A blob's TypeId depends on its user info: 3 turns 81 into 0x40 | 20, which is 84.
  blob->Hdr()->SetUserInfo(3);
  EXPECT_EQ(blob->TypeId(), 0x40 | 20);
}

// Text in, stored bytes, text and variant out, per type.
TEST(FieldTypes, TextConversionTable) {
  struct Case {
    // A factory instead of a finished field gives each case a fresh rig and field, so no value or
    // Modified flag carries over.
    std::function<std::unique_ptr<TGdfField>(TFieldRig&)> make;
    std::string in;
    std::string stored;  // "<none>" when the field ends up null
    std::string text;
  };
  // The declared return type converts to a pointer to the base class, which lets one table hold
  // all field types.
  auto i = [](TFieldRig& r) -> std::unique_ptr<TGdfField> { return MakeField<TGdfIntegerField>(r); };
  auto f = [](TFieldRig& r) -> std::unique_ptr<TGdfField> { return MakeField<TGdfFloatField>(r); };
  auto b = [](TFieldRig& r) -> std::unique_ptr<TGdfField> { return MakeField<TGdfBooleanField>(r); };
  auto c = [](TFieldRig& r) -> std::unique_ptr<TGdfField> { return MakeField<TGdfCharField>(r); };
  auto o = [](TFieldRig& r) -> std::unique_ptr<TGdfField> { return MakeField<TGdfObjectIDField>(r); };
  auto s = [](TFieldRig& r) -> std::unique_ptr<TGdfField> { return MakeField<TGdfShortReferenceField>(r); };
  auto a = [](TFieldRig& r) -> std::unique_ptr<TGdfField> { return MakeField<TGdfByteArrayField>(r); };
  // The expected address bytes come from Store itself, so these cases check the parsing of the
  // text, not the byte layout.
  std::string addr(6, '\0');
  GdfItemAddress{12, 3}.Store(addr.data());
  // Text that cannot be converted leaves the field null instead of throwing. Character fields
  // store their closing zero, so "abc" takes 4 bytes, and literals with zeros need an explicit
  // length or they would be cut at the first one. 123456789012 is hex 1CBE991A14, stored low byte
  // first in 8 bytes. An identity of 0 counts as null, while a boolean "0" is a real False.
  const std::vector<Case> cases = {
      {i, "42", I32(42), "42"},
      {i, "-2147483648", I32(-2147483647 - 1), "-2147483648"},
      {i, "4x", "<none>", ""},
      {i, "", "<none>", ""},
      {f, "1,5", F64(1.5), "1,5"},
      {f, "abc", "<none>", ""},
      {b, "yes", std::string(1, '\1'), "True"},
      {b, "YES", std::string(1, '\1'), "True"},
      {b, "1", std::string(1, '\1'), "True"},
      {b, "true", std::string(1, '\1'), "True"},
      {b, "No", std::string(1, '\0'), "False"},
      {b, "0", std::string(1, '\0'), "False"},
      {b, "FALSE", std::string(1, '\0'), "False"},
      {b, "ja", "<none>", ""},
      {c, "abc", std::string("abc\0", 4), "abc"},
      {c, "", "<none>", ""},
      {o, "123456789012", Bytes(reinterpret_cast<const std::uint8_t*>("\x14\x1a\x99\xbe\x1c\x00\x00\x00"), 8), "123456789012"},
      {o, "0", "<none>", ""},
      {o, "x", "<none>", ""},
      {s, "(12:3)", addr, "(12:3)"},
      {s, "12:3", addr, "(12:3)"},
      {s, "(12;3)", "<none>", ""},
      {a, std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    TFieldRig rig;
    auto field = cases[k].make(rig);
    field->SetAsString(cases[k].in);
    // Holds for failed conversions too: "4x" leaves null, yet counts as a change.
    EXPECT_TRUE(field->Modified());
    EXPECT_EQ(Stored(*field), cases[k].stored);
    EXPECT_EQ(field->IsNull(), cases[k].stored == "<none>");
    EXPECT_EQ(field->GetAsString(), cases[k].text);
  }
}

TEST(FieldTypes, VariantConversions) {
  TFieldRig rig;
  auto i = MakeField<TGdfIntegerField>(rig);
  i->SetAsVariant(Variant(7.0));
  EXPECT_EQ(i->GetAsVariant(), Variant(7));
  // Unreadable text replaces the 7 set before with null; the old value does not survive.
  i->SetAsVariant(Variant("kein"));
  EXPECT_TRUE(i->IsNull());
  EXPECT_TRUE(i->GetAsVariant().IsNull());
  auto d = MakeField<TGdfDateTimeField>(rig);
  d->SetAsVariant(Variant::FromDateTime(45000.25));
  EXPECT_EQ(d->GetAsVariant(), Variant::FromDateTime(45000.25));
  // Expected text comes from DateTimeToStr, so the test does not depend on the exact format.
  EXPECT_EQ(d->GetAsString(), DateTimeToStr(45000.25));
  d->SetAsString(DateTimeToStr(45001.5));
  EXPECT_DOUBLE_EQ(d->GetValue(), 45001.5);
  d->SetAsVariant(Variant::Null());
  EXPECT_TRUE(d->IsNull());
  EXPECT_EQ(d->GetAsString(), "");
  auto b = MakeField<TGdfBooleanField>(rig);
  b->SetAsVariant(Variant(true));
  EXPECT_EQ(b->GetAsVariant(), Variant(true));
  auto c = MakeField<TGdfCharField>(rig);
  EXPECT_EQ(c->GetAsVariant(), Variant(std::string()));  // not Null
  c->SetAsVariant(Variant(12));
  EXPECT_EQ(c->GetText(), "12");
  auto o = MakeField<TGdfObjectIDField>(rig);
  // Unlike the character field above, an identity without a value gives a Null variant.
  EXPECT_TRUE(o->GetAsVariant().IsNull());
  o->SetValue(99);
  EXPECT_EQ(o->GetValue(), 99);
  o->SetAsVariant(Variant());
  EXPECT_TRUE(o->IsNull());
}

TEST(FieldTypes, Defaults) {
  TFieldRig rig;
  auto c = MakeField<TGdfCharField>(rig, "x");
  EXPECT_FALSE(c->IsNull());
  EXPECT_EQ(c->GetText(), "x");
  c->SetText("");  // null again: reads as its default
  EXPECT_EQ(c->GetText(), "x");
  // The default also shows up in stored form, closing zero included, although nothing was ever
  // stored.
  EXPECT_EQ(Stored(*c), std::string("x\0", 2));
  rig.Browse(nullptr);  // a record without a stored value
  EXPECT_EQ(c->GetText(), "x");

  // A new rig is needed because Browse left the first one out of edit state.
  TFieldRig r2;
  auto nan = MakeField<TGdfFloatField>(r2, "nan");
  EXPECT_TRUE(std::isnan(nan->GetValue()));
  // isnan accepts any NaN, so the bits are pinned separately: low byte first this is
  // FFF8000000000000, a quiet NaN with its sign bit set.
  std::string q(8, '\0');
  q[6] = '\xF8';
  q[7] = '\xFF';
  EXPECT_EQ(Stored(*nan), q);
  auto word = MakeField<TGdfFloatField>(r2, "viel");
  EXPECT_TRUE(word->IsNull());
  EXPECT_EQ(word->GetAsString(), "viel");  // the text of a missing value is the DefaultValue
  auto i = MakeField<TGdfIntegerField>(r2, "17");
  EXPECT_EQ(i->GetValue(), 17);
  EXPECT_EQ(i->GetAsString(), "17");
  // Boolean defaults do not follow the words SetAsString accepts: "toll" reads as true, and "Ja"
  // as a non-null false, whereas setting "ja" as text gives null.
  auto yes = MakeField<TGdfBooleanField>(r2, "toll");
  EXPECT_TRUE(yes->GetValue());
  auto no = MakeField<TGdfBooleanField>(r2, "Ja");
  EXPECT_FALSE(no->GetValue());
  EXPECT_FALSE(no->IsNull());
  auto dt = MakeField<TGdfDateTimeField>(r2, "2024-03-05 10:20:30.000");
  EXPECT_FALSE(dt->IsNull());
  // The tolerance is in days: 1e-9 is about 86 microseconds, well below the millisecond the text
  // can express.
  EXPECT_NEAR(dt->GetValue(), EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0), 1e-9);
  auto badDt = MakeField<TGdfDateTimeField>(r2, "05.03.2024");
  EXPECT_TRUE(badDt->IsNull());
  // Differs from the float field above, which returns its unreadable default as text.
  EXPECT_EQ(badDt->GetAsString(), "");
}

TEST(FieldTypes, StateRules) {
  TFieldRig rig;
  auto i = MakeField<TGdfIntegerField>(rig);
  auto c = MakeField<TGdfCharField>(rig);
  const std::string v = I32(5);
  // LoadValue takes over stored bytes without marking the field as changed, unlike the setters.
  i->LoadValue(U(v), 4);
  EXPECT_FALSE(i->Modified());
  EXPECT_EQ(i->GetValue(), 5);
  rig.Browse(nullptr);
  EXPECT_TRUE(i->IsNull());  // browse reads the record, not the pending value
  try {
    // Reached only if nothing was thrown; it ends the test. Exceptions of other types pass the
    // catch and fail the test as well.
    i->SetValue(1);
    FAIL();
  } catch (const EGdfException& e) {
    EXPECT_STREQ(e.what(), "Cannot edit");
  }
  // Clear is refused with a different message than SetValue, so the two texts are not
  // interchangeable.
  try {
    c->Clear();
    FAIL();
  } catch (const EGdfException& e) {
    EXPECT_STREQ(e.what(), "Dataset not in Edit Mode");
  }
  const std::string stored = I32(-9);
  rig.Browse(&stored);
  EXPECT_EQ(i->GetValue(), -9);
  EXPECT_EQ(i->GetAsString(), "-9");

  // Back in edit state, where the loaded values are the ones read back.
  TFieldRig r2;
  auto b = MakeField<TGdfBooleanField>(r2);
  // Two bytes are accepted, and the second alone makes the value true although the first is 0. It
  // is then stored as a single byte.
  const std::uint8_t word[2] = {0, 1};
  b->LoadValue(word, 2);
  EXPECT_TRUE(b->GetValue());
  EXPECT_EQ(Stored(*b), std::string(1, '\1'));
  const std::uint8_t three[3] = {1, 0, 0};
  try {
    b->LoadValue(three, 3);
    FAIL();
  } catch (const EGdfException& e) {
    EXPECT_STREQ(e.what(), "Invalid Field Size");
  }
  auto ch = MakeField<TGdfCharField>(r2);
  ch->LoadValue(reinterpret_cast<const std::uint8_t*>("hello"), 4);  // Len - 1 characters
  EXPECT_EQ(ch->GetText(), "hel");
  auto ba = MakeField<TGdfByteArrayField>(r2);
  // The length decides: zero bytes mean null even with a valid pointer.
  ba->LoadValue(reinterpret_cast<const std::uint8_t*>("x"), 0);
  EXPECT_TRUE(ba->IsNull());
  // SetSize hands out the buffer to fill; for size 0 it clears the field and returns null, so
  // there is nothing to write to.
  std::uint8_t* buf = ba->SetSize(3);
  ASSERT_NE(buf, nullptr);
  std::memcpy(buf, "xyz", 3);
  EXPECT_EQ(ba->GetBytes(), "xyz");
  EXPECT_EQ(ba->SetSize(0), nullptr);
  EXPECT_TRUE(ba->IsNull());
}

TEST(FieldTypes, ReferenceFlagByte) {
  TFieldRig rig;
  auto r = MakeField<TGdfReferenceField>(rig);
  // Six address bytes followed by the flag byte.
  std::string seven(7, '\0');
  GdfItemAddress{4, 2}.Store(seven.data());
  seven[6] = '\3';
  r->LoadValue(U(seven), 7);
  EXPECT_EQ(r->PendingFlag(), 3);
  EXPECT_EQ(r->GetAsString(), "(4:2)");
  r->SetReference(GdfItemAddress{5, 1});  // no running transaction: bit 0 cleared
  // Flag 3 has bits 0 and 1 set; clearing bit 0 leaves 2. Being non-zero, it keeps the seven-byte
  // form.
  EXPECT_EQ(r->PendingFlag(), 2);
  EXPECT_EQ(Stored(*r).size(), 7u);
  std::string six(6, '\0');
  GdfItemAddress{9, 9}.Store(six.data());
  r->LoadValue(U(six), 6);
  // The six-byte form carries no flag and reads as 0; a reference with flag 0 is stored in six
  // bytes again.
  EXPECT_EQ(r->PendingFlag(), 0);
  r->SetAddress(GdfItemAddress{1, 1});
  EXPECT_EQ(Stored(*r).size(), 6u);
  // Compare looks at the address only.
  std::string six2 = seven.substr(0, 6);
  EXPECT_EQ(r->CompareData(U(seven), 7, U(six2), 6), 0);
  auto s = MakeField<TGdfShortReferenceField>(rig);
  EXPECT_EQ(s->GetAddress(), NilItemAddress);
  EXPECT_EQ(s->GetAsString(), "");
}

TEST(FieldTypes, CompareTable) {
  TFieldRig rig;
  auto i = MakeField<TGdfIntegerField>(rig);
  // Must stay strictly ascending without duplicates, because the expected sign is taken from the
  // positions. The extremes catch a comparison by subtraction, which would overflow.
  const std::vector<std::int32_t> ints = {-2147483647 - 1, -5, 0, 2147483647};
  for (std::size_t a = 0; a < ints.size(); ++a)
    for (std::size_t b = 0; b < ints.size(); ++b) {
      const std::string x = I32(ints[a]), y = I32(ints[b]);
      const int c = i->CompareData(U(x), 4, U(y), 4);
      EXPECT_EQ(c, a < b ? -1 : (a > b ? 1 : 0)) << ints[a] << " vs " << ints[b];
    }
  auto f = MakeField<TGdfFloatField>(rig);
  const double nan = std::nan("");
  // Same rule: position gives the order, so NaN stands last, even behind infinity.
  const std::vector<double> floats = {-1e300, -1.5, 0.0, 2.25, INFINITY, nan};
  for (std::size_t a = 0; a < floats.size(); ++a)
    for (std::size_t b = 0; b < floats.size(); ++b) {
      const std::string x = F64(floats[a]), y = F64(floats[b]);
      const int c = f->CompareData(U(x), 8, U(y), 8);
      EXPECT_EQ(c, a < b ? -1 : (a > b ? 1 : 0)) << a << " vs " << b;
    }
  auto d = MakeField<TGdfDateTimeField>(rig);
  // Negating flips the sign bit, so the two NaNs differ in their bytes and equality cannot come
  // from comparing bits.
  const std::string n1 = F64(nan), n2 = F64(-nan), one = F64(1.0);
  EXPECT_EQ(d->CompareData(U(n1), 8, U(n2), 8), 0);  // NaN equals NaN
  EXPECT_EQ(d->CompareData(U(n1), 8, U(one), 8), 1);  // and sorts after numbers

  auto c = MakeField<TGdfCharField>(rig);
  struct C {
    std::string a, b;
    int want;
  };
  // \xE4 is 228 and sorts after "z" (122); as a signed char it would be -28 and come first.
  const std::vector<C> texts = {
      {std::string("abc\0", 4), std::string("abd\0", 4), -1},
      {std::string("abc\0", 4), std::string("abc\0", 4), 0},
      {std::string("Abc\0", 4), std::string("abc\0", 4), -1},  // case-sensitive
      {std::string("ab\0", 3), std::string("abc\0", 4), -1},
      {std::string("\xE4\0", 2), std::string("z\0", 2), 1},  // unsigned bytes
      {std::string("b", 1), std::string("b\0", 2), -1},       // shorter prefix first
  };
  for (const auto& t : texts)
    EXPECT_EQ(c->CompareData(U(t.a), L(t.a), U(t.b), L(t.b)), t.want) << t.a << " vs " << t.b;
  auto ba = MakeField<TGdfByteArrayField>(rig);
  EXPECT_EQ(ba->CompareData(U(std::string("\x80")), 1, U(std::string("\x7f")), 1), 1);
  EXPECT_EQ(ba->CompareData(U(std::string("ab")), 2, U(std::string("abc")), 3), -1);
}

// Texts are compared eight bytes at a time: the result must be the one of
// the byte-by-byte rule (first difference decides, equal where both end
// with a zero byte, else the shorter first) for differences, zero bytes and
// ends on either side of every word boundary.
TEST(FieldTypes, TextCompareByWordsKeepsByteOrder) {
  // The slow but plain reference. The zero test runs only once both bytes are equal, so whatever
  // follows a shared zero is ignored: "a", zero, "b" equals "a", zero, "c".
  const auto byteRule = [](const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = static_cast<std::uint8_t>(a[i]), y = static_cast<std::uint8_t>(b[i]);
      if (x != y) return x < y ? -1 : 1;
      if (x == 0) return 0;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  };
  // The explicit length keeps the leading zero byte. \x7f and \x80 lie on either side of the sign
  // bit, and 'a' leaves the text unchanged, which adds equal pairs.
  const std::string alphabet("\0\1a\x7f\x80\xff", 6);
  std::vector<std::pair<std::string, std::string>> pairs;
  // Up to 20 bytes covers two whole words of eight plus a rest of four.
  for (std::size_t len = 0; len <= 20; ++len) {
    const std::string base(len, 'a');
    for (std::size_t at = 0; at < len; ++at)
      for (char c : alphabet) {
        std::string changed = base;
        changed[at] = c;
        pairs.emplace_back(base, changed);
        // A zero byte before, at and after the difference, in both texts.
        for (std::size_t z = 0; z < len; ++z) {
          std::string a = base, b = changed;
          a[z] = '\0';
          b[z] = '\0';
          pairs.emplace_back(a, b);
          // Now only the first text ends at z. Unless they differ earlier, it must sort first,
          // since zero is below 'b'.
          b[z] = 'b';
          pairs.emplace_back(a, b);
        }
      }
    // Equal bytes, one text longer, with and without its end inside.
    pairs.emplace_back(base, base + "x");
    // Both texts end at the same zero, so the longer one still compares equal.
    pairs.emplace_back(base + std::string(1, '\0'), base + std::string(1, '\0') + "tail");
  }
  int differing = 0, equal = 0;
  for (const auto& [a, b] : pairs) {
    // Each pair runs in both directions, so a result with the wrong sign or without symmetry is
    // caught.
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
      const int want = byteRule(x, y);
      ASSERT_EQ(database::CompareStoredText(U(x), L(x), U(y), L(y)), want) << testing::PrintToString(x) << " vs "
                                                                           << testing::PrintToString(y);
      (want == 0 ? equal : differing) += 1;
    }
  }
  // Both outcomes are met often, not only one of them.
  EXPECT_GT(differing, 1000);
  EXPECT_GT(equal, 1000);
}

TEST(FieldTypes, SeparatorTable) {
  TFieldRig rig;
  auto c = MakeField<TGdfCharField>(rig);
  struct S {
    std::string low, high, want;
  };
  // The separator is the shortest start of high that sorts after low, closed with a zero. For
  // "abc" and "bcd", "b" is enough; for "ab" and "abcde", "ab" would equal low, so a third letter
  // is needed.
  const std::vector<S> chars = {
      {std::string("abc\0", 4), std::string("abd\0", 4), std::string("abd\0", 4)},
      {std::string("abc\0", 4), std::string("b\0", 2), std::string("b\0", 2)},
      {std::string("abc\0", 4), std::string("bcd\0", 4), std::string("b\0", 2)},
      {std::string("ab\0", 3), std::string("abcde\0", 6), std::string("abc\0", 4)},
  };
  for (const auto& s : chars) {
    const std::string sep = c->MakeSeparator(U(s.low), L(s.low), U(s.high), L(s.high));
    EXPECT_EQ(sep, s.want);
    // The rule for any separator: greater than low and at most high. It may equal high, as with
    // "abd".
    EXPECT_GT(c->CompareData(U(sep), L(sep), U(s.low), L(s.low)), 0);
    EXPECT_LE(c->CompareData(U(sep), L(sep), U(s.high), L(s.high)), 0);
  }
  auto ba = MakeField<TGdfByteArrayField>(rig);
  // Byte arrays are cut the same way but get no closing zero: the third byte, z against c,
  // decides.
  EXPECT_EQ(ba->MakeSeparator(U(std::string("abc")), 3, U(std::string("abzz")), 4), "abz");
  auto i = MakeField<TGdfIntegerField>(rig);
  const std::string lo = I32(1), hi = I32(300);
  // Integers are not shortened; the separator is the high value itself.
  EXPECT_EQ(i->MakeSeparator(U(lo), 4, U(hi), 4), hi);  // whole value
}

TEST(FieldTypes, AssignRules) {
  TFieldRig rig;
  auto i = MakeField<TGdfIntegerField>(rig);
  auto f = MakeField<TGdfFloatField>(rig);
  auto c = MakeField<TGdfCharField>(rig);
  f->SetValue(-7.9);
  i->Assign(*f);
  // Toward zero, that is: rounding down would give -8.
  EXPECT_EQ(i->GetValue(), -7);  // truncated
  i->SetValue(12);
  f->Assign(*i);
  EXPECT_DOUBLE_EQ(f->GetValue(), 12.0);
  c->Assign(*i);
  EXPECT_EQ(c->GetText(), "12");
  auto empty = MakeField<TGdfCharField>(rig);
  // A null source clears the 12 held until now, and this counts as a change.
  i->Assign(*empty);
  EXPECT_TRUE(i->IsNull());
  EXPECT_TRUE(i->Modified());
}
