/*
 * Exercises packed records kept in the caller's byte buffer: fields go in through a sequential
 * writer or by index and come back the same two ways, an empty or missing field giving the
 * caller's default. A writer is used in the order Start, the field writes, Finish, and Finish
 * returns the record's size. The last test turns item addresses into text and back.
 */
#include "database/store/packed_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/exception.h"

namespace {

TEST(PackedRecord, WriterAndReaderRoundTrip) {
  // The non-zero fill makes any header byte the writer leaves unset show up in the checks below.
  std::vector<std::uint8_t> buffer(256, 0xEE);
  TPackedRecordWriter w;
  // Declares eight fields while seven are written, so that Finish has one left to close.
  w.Start(buffer.data(), 8, buffer.size());
  w.WriteText("Hallo");
  w.WriteInt32(-5);
  w.WriteInt64(0x1122334455667788LL);
  w.WriteAddress({1234, 5});
  w.WriteByte(7);
  w.WriteText("");  // an empty text is an empty field
  std::memcpy(w.Reserve(3), "xyz", 3);
  const std::size_t size = w.Finish();
  // 2 + 2*8 + 6 + 4 + 8 + 6 + 1 + 0 + 3 + 0
  EXPECT_EQ(size, 46u);
  EXPECT_EQ(PackedRecordSize(buffer.data()), size);
  EXPECT_EQ(PackedFieldCount(buffer.data()), 8);

  TPackedRecordReader r;
  r.Start(buffer.data());
  EXPECT_EQ(r.ReadText(), "Hallo");
  EXPECT_EQ(r.ReadInt32(), -5);
  EXPECT_EQ(r.ReadInt64(), 0x1122334455667788LL);
  EXPECT_EQ(r.ReadAddress(), (GdfItemAddress{1234, 5}));
  EXPECT_EQ(r.ReadByte(), 7);
  EXPECT_EQ(r.ReadText("default"), "default");
  const std::uint8_t* data;
  int length;
  ASSERT_TRUE(r.ReadRaw(data, length));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)), "xyz");
  // Closed by Finish, and beyond the record: defaults.
  EXPECT_EQ(r.ReadInt32(99), 99);
  EXPECT_EQ(r.ReadInt32(98), 98);
}

TEST(PackedRecord, EmptyMiddleFieldReadsAsDefault) {
  std::vector<std::uint8_t> buffer(64);
  TPackedRecordWriter w;
  w.Start(buffer.data(), 3);
  w.WriteInt32(1);
  // Field indexes start at 0: field 1 stays empty and the next write fills field 2.
  w.SkipTo(2);
  w.WriteInt32(3);
  w.Finish();
  TPackedRecordReader r;
  r.Start(buffer.data());
  EXPECT_EQ(r.ReadInt32(), 1);
  EXPECT_EQ(r.ReadInt32(-1), -1);
  EXPECT_EQ(r.ReadInt32(), 3);
  const std::uint8_t* data;
  int length;
  EXPECT_FALSE(PackedField(buffer.data(), 1, data, length));
  EXPECT_TRUE(PackedField(buffer.data(), 2, data, length));
  EXPECT_EQ(length, 4);
  EXPECT_FALSE(PackedField(buffer.data(), 3, data, length));
}

TEST(PackedRecord, RandomAccessWrites) {
  std::vector<std::uint8_t> buffer(64, 0);
  buffer[0] = 3;  // N = 3, offsets zero
  PackedSetText(buffer.data(), 0, "ab");
  PackedSetField(buffer.data(), 2, "\x01\x02", 2);  // field 1 closed as empty on the way
  EXPECT_EQ(PackedFieldText(buffer.data(), 0), "ab");
  EXPECT_EQ(PackedFieldText(buffer.data(), 1, "none"), "none");
  EXPECT_EQ(PackedFieldBytes(buffer.data(), 2), std::string("\x01\x02", 2));
  EXPECT_EQ(PackedRecordSize(buffer.data()), 2u + 6u + 3u + 2u);
}

TEST(PackedRecord, WritingPastCapacityIsAnInternalError) {
  std::vector<std::uint8_t> buffer(10);
  TPackedRecordWriter w;
  // The header takes 2 + 2*1 = 4 of the 10 bytes, which leaves 6, too few for an Int64 of 8.
  w.Start(buffer.data(), 1, buffer.size());
  EXPECT_THROW(w.WriteInt64(1), EAssertionFailed);
}

TEST(ItemAddress, TextForms) {
  EXPECT_EQ(AddressToText({1234, 5}), "(1234:5)");
  // The parentheses are optional. 65536 is one above the largest 16-bit slot and must be refused,
  // not wrapped to 0.
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t page;
    std::uint16_t slot;
  } cases[] = {{"(1234:5)", true, 1234, 5}, {"1234:5", true, 1234, 5}, {"(4294967295:65535)", true, 0xFFFFFFFF, 0xFFFF},
               {"12345", false, 0, 0},      {"(1:x)", false, 0, 0},   {":5", false, 0, 0},
               {"1:65536", false, 0, 0}};
  for (const auto& c : cases) {
    GdfItemAddress a{};
    EXPECT_EQ(TextToAddress(c.text, a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, (GdfItemAddress{c.page, c.slot})) << c.text;
    }
  }
  GdfItemAddress a{7, 8};
  a.ClearSlot();
  EXPECT_EQ(a.Slot, 0xFFFF);
  EXPECT_TRUE(NilItemAddress.IsNil());
}

}  // namespace
