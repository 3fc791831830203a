/*
 * Drives published properties by name: reading, writing and converting them, assigning objects and
 * references, binding events to methods, and finding a property through a class hierarchy. The
 * first two tests use a label owned by a form from the test model, setting values through the
 * property functions and checking them on the object itself, or the reverse. The last test
 * declares two small classes of its own, whose property names differ only in case or in one
 * character.
 */
#include <gtest/gtest.h>

#include "platform/component/class_builder.h"
#include "platform/component/typinfo.h"
#include "test_model.h"

using namespace component;

using namespace testmodel;

namespace {

TEST(ComponentTypInfo, PropertiesByNameIgnoringCase) {
  RegisterTestClasses();
  auto form = component::MakeOwned<TTestForm>();
  // The form owns the label and destroys it, so the raw pointer must not be deleted here.
  auto* label = component::Create<TTestLabel>(form.get());
  EXPECT_TRUE(IsPublishedProp(label, "caption"));
  EXPECT_TRUE(IsPublishedProp(label, "LEFT"));  // inherited
  // A dotted path is not followed; the whole text is looked up as one name.
  EXPECT_FALSE(IsPublishedProp(label, "Lines.Strings"));
  EXPECT_FALSE(IsPublishedProp(nullptr, "Caption"));

  SetStrProp(label, "caption", "Hallo");
  EXPECT_EQ(label->Caption, "Hallo");
  EXPECT_EQ(GetStrProp(label, "Caption"), "Hallo");
  SetOrdProp(label, "Transparent", 1);
  EXPECT_TRUE(label->Transparent);
  EXPECT_EQ(GetOrdProp(label, "Alignment"), 0);
  SetEnumProp(label, "Alignment", "taCENTER");
  EXPECT_EQ(label->Alignment, TAlignment::taCenter);
  EXPECT_EQ(GetEnumProp(label, "Alignment"), "taCenter");
  // Width has no storage of its own to poke at: the change passes through the label's SetBounds,
  // which the counter proves.
  SetOrdProp(label, "Width", 77);
  EXPECT_EQ(label->BoundsCalls, 1);
  SetFloatProp(label, "Ratio", 2.25);
  EXPECT_DOUBLE_EQ(GetFloatProp(label, "ratio"), 2.25);
  const TPropInfo* options = GetPropInfo(label, "Options");
  // The blank after the comma is accepted on input, but the text written back below has none.
  SetOrdProp(label, "Options", static_cast<std::int64_t>(StringToSet(*options->EnumInfo, "[toFrame, toShadow]")));
  EXPECT_EQ(SetToString(*options->EnumInfo, static_cast<std::uint64_t>(GetOrdProp(label, "Options"))), "[toFrame,toShadow]");
  EXPECT_THROW(StringToSet(*options->EnumInfo, "[toNothing]"), EPropertyError);

  // Missing properties: neutral values, setters raise.
  EXPECT_EQ(GetOrdProp(label, "NoSuch"), 0);
  EXPECT_EQ(GetStrProp(label, "NoSuch"), "");
  EXPECT_EQ(GetObjectProp(label, "NoSuch"), nullptr);
  EXPECT_THROW(SetStrProp(label, "NoSuch", "x"), EPropertyError);
  EXPECT_THROW(SetStrProp(label, "Width", "x"), EPropertyError);  // wrong kind
}

TEST(ComponentTypInfo, ObjectsReferencesAndMethods) {
  RegisterTestClasses();
  auto form = component::MakeOwned<TTestForm>();
  auto* label = component::Create<TTestLabel>(form.get());
  // The name is needed further down, where the event handler logs it.
  label->SetName("Label1");
  auto* other = component::Create<TTestLabel>(form.get());
  // Link holds a reference, so the very pointer is stored, in contrast to the sub-objects below.
  SetObjectProp(label, "Link", other);
  EXPECT_EQ(label->Link(), other);
  EXPECT_EQ(GetObjectProp(label, "Link"), other);

  // Sub-objects are assigned, not replaced.
  TStringList lines;
  lines.Add("eins");
  SetObjectProp(label, "Lines", &lines);
  EXPECT_EQ(label->Lines()->Text(), "eins\r\n");
  // A different address shows that the label kept its own list and that the local one may go out
  // of scope.
  EXPECT_NE(label->Lines(), &lines);
  TFont font;
  font.SetName("Courier");
  SetObjectProp(label, "Font", &font);
  EXPECT_EQ(label->Font()->Name(), "Courier");
  // A TFont is an object but no component, so it fails the class check of the Link property.
  EXPECT_THROW(SetObjectProp(label, "Link", &font), EConvertError);  // not a component

  // The method is looked up on the form without regard to case, while the event sits on the label.
  SetMethodPropByMethodName(label, "OnDblClick", form.get(), "labeldblclick");
  label->OnDblClick(label);
  EXPECT_EQ(form->Calls, std::vector<std::string>{"LabelDblClick:Label1"});
  EXPECT_EQ(GetMethodProp(label, "OnDblClick").Code->Name, "LabelDblClick");
  // The method exists, but takes an int where the event passes a TObject*; a name that is not
  // published raises the same error class.
  EXPECT_THROW(SetMethodPropByMethodName(label, "OnDblClick", form.get(), "WrongSignature"), EPropertyError);
  EXPECT_THROW(SetMethodPropByMethodName(label, "OnDblClick", form.get(), "Missing"), EPropertyError);
  // An empty TMethod unbinds the event.
  SetMethodProp(label, "OnDblClick", TMethod{});
  EXPECT_FALSE(label->OnDblClick);
}

// A descendant that declares a base property again under another case,
// and a name that differs from a base one only where letter cases differ.
class TLookupBase : public TPersistent {
  TV_CLASS(TLookupBase)
public:
  int Value = 0;
  int Mark = 0;
};

// Own is published as "VALUE" and so hides the base's "Value" in lookups on this class, while both
// members keep separate storage.
class TLookupDerived : public TLookupBase {
  TV_CLASS(TLookupDerived)
public:
  int Own = 0;
};

// "Mark_" ends in '_' (0x5F), which differs from DEL (0x7F) by bit 0x20, the same bit that
// separates 'A' from 'a'. A lookup that ignored this bit for all characters would confuse the two.
const TClassInfo& TLookupBase::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TLookupBase>("TLookupBase", &TPersistent::StaticClass())
                                     .Int("Value", &TLookupBase::Value, &TLookupBase::Value)
                                     .Int("Mark_", &TLookupBase::Mark, &TLookupBase::Mark)
                                     .Build();
  return info;
}

const TClassInfo& TLookupDerived::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TLookupDerived>("TLookupDerived", &TLookupBase::StaticClass())
                                     .Int("VALUE", &TLookupDerived::Own, &TLookupDerived::Own)
                                     .Build();
  return info;
}

TEST(ComponentTypInfo, TheDescendantsDeclarationIsFoundInEverySpelling) {
  const TClassInfo& base = TLookupBase::StaticClass();
  const TClassInfo& derived = TLookupDerived::StaticClass();
  // Points at the class's only own entry. Comparing addresses tells which declaration was found,
  // which the names alone could not.
  const TPropInfo* own = derived.OwnProps().data();
  for (const char* spelling : {"VALUE", "Value", "value", "vAlUe"}) {
    EXPECT_EQ(derived.FindProp(spelling), own) << spelling;
    EXPECT_EQ(base.FindProp(spelling), base.OwnProps().data()) << spelling;
  }
  EXPECT_EQ(derived.FindProp("mark_"), &base.OwnProps()[1]);  // inherited
  // '_' and DEL differ only where the two cases of a letter do: still two names.
  EXPECT_EQ(derived.FindProp("Mark\x7F"), nullptr);
  // A shorter, a longer and an empty name must all miss, so neither a prefix nor an empty match is
  // enough.
  EXPECT_EQ(derived.FindProp("Valu"), nullptr);
  EXPECT_EQ(derived.FindProp("Values"), nullptr);
  EXPECT_EQ(derived.FindProp(""), nullptr);

  TLookupDerived object;
  // The write has to land in the descendant's member and leave the base's Value at 0.
  SetOrdProp(&object, "Value", 5);
  EXPECT_EQ(object.Own, 5);
  EXPECT_EQ(object.Value, 0);
}

}  // namespace
