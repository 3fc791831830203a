/*
 * Checks the round trip of object ids through Variant, including null, decimal text, plain
 * integers and unreadable text.
 */
#include "database/store/object_id.h"

#include <gtest/gtest.h>

namespace {

TEST(ObjectId, VariantForms) {
  EXPECT_TRUE(ObjectIDToVariant(0).IsNull());
  const Variant one = ObjectIDToVariant(1);
  ASSERT_TRUE(one.IsText());
  // The explicit length 9 keeps the seven zero bytes, at which a plain C string would end.
  EXPECT_EQ(one.Bytes(), std::string("\x01\x01\0\0\0\0\0\0\0", 9));
  for (ObjectID id : {ObjectID{1}, ObjectID{0x0102030405060708}, ObjectID{-2}, ObjectID{0x00FF00FF00FF00FF}})
    EXPECT_EQ(ObjectIDFromVariant(ObjectIDToVariant(id)), id);
  EXPECT_EQ(ObjectIDFromVariant(Variant("12345")), 12345);
  EXPECT_EQ(ObjectIDFromVariant(Variant(std::int64_t{-77})), -77);
  EXPECT_EQ(ObjectIDFromVariant(Variant("no number")), 0);
  EXPECT_EQ(ObjectIDFromVariant(Variant::Null()), 0);
}

}  // namespace
