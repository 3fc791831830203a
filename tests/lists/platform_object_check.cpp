// TaObjectList and TaStringList over the platform's root class.

#include <gtest/gtest.h>

#include <vector>

#include "lists/object_list.h"
#include "lists/string_list.h"
#include "platform/component/class_info.h"

namespace {

// The destructor overrides TObject's, so deleting through a TObject pointer still reaches the
// counter.
struct Counted : TObject {
  explicit Counted(int* freed) : freed(freed) {}
  ~Counted() override { ++*freed; }
  int* freed;
};

TEST(PlatformObjects, OwningListsFreeTObjects) {
  int freed = 0;
  {
    TaObjectList objects(true);
    objects.Add(new Counted(&freed));
    objects.Add(new Counted(&freed));
    TaStringList names(&StrListRecCompareText<TObject>);
    names.SetOwnsObjects(true);
    names.AddObject("b", new Counted(&freed));
    names.AddObject("A", new Counted(&freed));
    EXPECT_EQ(names.IndexOfName("a"), 0);
    // Frees one object. Leaving the block destroys names with its two objects, then objects with
    // its last one: 1 + 2 + 1 = 4.
    objects.Delete(0);
    EXPECT_EQ(freed, 1);
  }
  EXPECT_EQ(freed, 4);
}

}  // namespace
