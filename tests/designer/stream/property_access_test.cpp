/*
 * The tests read and write published properties through their names, with one pair of routines per
 * kind of value: string, boolean, integer, float, object and method. The first test checks that a
 * value set by name arrives in the typed accessor and can be read back by name. The second checks
 * the quiet side: a wrong name, a wrong kind or a null component gives a neutral value on reading
 * and changes nothing on writing.
 */
#include <gtest/gtest.h>

#include "designer/stream/property_access.h"
#include "platform/component/graphics.h"
#include "platform/data/list_dataset.h"
#include "report/band_rep.h"
#include "report/br_graphic_controls.h"
#include "report/br_text_controls.h"

namespace {

class PropertyAccess : public ::testing::Test {
protected:
  component::Owned<TBandRep> report = component::MakeOwned<TBandRep>();
  TBRBand* band = component::Create<TBRBand>(report.get());
  TBRLabel* label = component::Create<TBRLabel>(report.get());
  TBRShape* shape = component::Create<TBRShape>(report.get());
  void SetUp() override {
    band->SetParent(report.get());
    label->SetParent(band);
    shape->SetParent(band);
  }
};

TEST_F(PropertyAccess, ReadsAndWritesEachKindByName) {
  SetStrPropByName(label, "caption", "Umsatz");
  EXPECT_EQ(label->Caption(), "Umsatz");
  EXPECT_EQ(GetStrPropByName(label, "CAPTION"), "Umsatz");

  SetBoolPropByName(label, "AutoSize", false);
  EXPECT_FALSE(label->AutoSize());
  EXPECT_FALSE(GetBoolPropByName(label, "AutoSize"));
  SetBoolPropByName(label, "AutoSize", true);
  EXPECT_TRUE(GetBoolPropByName(label, "AutoSize"));

  // An enumeration is handled as an integer by its ordinal, so 2 arrives as taCenter and is read
  // back as 2.
  SetIntPropByName(label, "Alignment", 2);
  EXPECT_EQ(label->Alignment(), TAlignment::taCenter);
  EXPECT_EQ(GetIntPropByName(label, "Alignment"), 2);

  SetFloatPropByName(shape, "RoundFactor", 1.5);
  EXPECT_DOUBLE_EQ(GetFloatPropByName(shape, "RoundFactor"), 1.5);

  // A component reference and a sub-object that is written by copy.
  auto* other = component::Create<TBRBand>(report.get());
  // LinkBand holds a reference, so the very same pointer comes back, and writing null clears it.
  SetObjectPropByName(band, "LinkBand", other);
  EXPECT_EQ(band->LinkBand(), other);
  EXPECT_EQ(GetObjectPropByName(band, "LinkBand"), other);
  SetObjectPropByName(band, "LinkBand", nullptr);
  EXPECT_EQ(band->LinkBand(), nullptr);
  TPen pen;
  pen.SetColor(clRed);
  // Pen belongs to the shape: the assignment copies the colour into the shape's own pen. The
  // addresses therefore stay different, and the local pen may go out of scope without harm.
  SetObjectPropByName(shape, "Pen", &pen);
  EXPECT_EQ(shape->Pen().Color(), clRed);
  EXPECT_NE(&shape->Pen(), &pen);

  TFont* font = GetFontProp(label);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font, label->Font());
  EXPECT_EQ(GetFontProp(shape), nullptr);  // a shape publishes no font

  EXPECT_TRUE(HasPublishedProp(label, "WORDWRAP"));
  // Lines is a property that the label does not publish, so a valid name of another class is
  // answered like an unknown one.
  EXPECT_FALSE(HasPublishedProp(label, "Lines"));
  EXPECT_FALSE(HasPublishedProp(nullptr, "Caption"));
}

TEST_F(PropertyAccess, AMissingOrOtherKindPropertyReadsNeutralAndWritesNothing) {
  label->SetCaption("Bleibt");
  // Caption and alignment get known values here, and the checks after the loops compare against
  // them to show that no refused write came through.
  label->WriteAlignment(TAlignment::taRightJustify);
  // Each routine against names that are missing or of another kind.
  for (const char* name : {"NoSuchProperty", "Caption", "Frame"}) {
    SCOPED_TRACE(name);
    // Caption is a string and Frame an object, so neither is converted: even an integer read of a
    // caption gives 0.
    EXPECT_EQ(GetIntPropByName(label, name), 0);
    EXPECT_FALSE(GetBoolPropByName(label, name));
    EXPECT_NO_THROW(SetIntPropByName(label, name, 7));
    EXPECT_NO_THROW(SetBoolPropByName(label, name, true));
  }
  for (const char* name : {"NoSuchProperty", "Alignment", "Frame"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(GetStrPropByName(label, name), "");
    EXPECT_NO_THROW(SetStrPropByName(label, name, "x"));
  }
  for (const char* name : {"NoSuchProperty", "Caption", "AutoSize"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(GetFloatPropByName(label, name), 0.0);
    EXPECT_NO_THROW(SetFloatPropByName(label, name, 2.5));
    EXPECT_EQ(GetObjectPropByName(label, name), nullptr);
    EXPECT_NO_THROW(SetObjectPropByName(label, name, band));
    EXPECT_NO_THROW(SetMethodPropByName(label, name, TMethod{}));
  }
  // Caption was the target of integer, boolean, float, object and method writes, AutoSize of
  // float, object and method writes, and Alignment of a string write. All three must still hold
  // their earlier values.
  EXPECT_EQ(label->Caption(), "Bleibt");
  EXPECT_TRUE(label->AutoSize());
  EXPECT_EQ(label->Alignment(), TAlignment::taRightJustify);
  // A reference of a class the property does not take is not set.
  SetObjectPropByName(band, "LinkBand", label);
  EXPECT_EQ(band->LinkBand(), nullptr);
  // The IfAssigned forms accept nil.
  EXPECT_NO_THROW(SetBoolPropIfAssigned(nullptr, "AutoSize", true));
  EXPECT_NO_THROW(SetMethodPropIfAssigned(nullptr, "OnPrint", TMethod{}));
  SetBoolPropIfAssigned(label, "AutoSize", false);
  EXPECT_FALSE(label->AutoSize());
  // A null component reads like a missing property, here as 0.
  EXPECT_EQ(GetIntPropByName(nullptr, "Left"), 0);
}

}  // namespace
