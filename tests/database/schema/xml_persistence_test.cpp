/*
 * Checks the XML writer, the class and factory registry, generated classes, stored text formats
 * and reference-counted wrappers through their visible results. The writer tests stream an object
 * into a string and compare exact markup or search for fragments. The factory tests work on one
 * shared instance, so what they register there outlives the statement that did it. The format test
 * switches settings and puts them back before it ends.
 */
#include "database/schema/xml_persistence.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/component/class_builder.h"
#include "platform/component/strings.h"

namespace {

// The default Text holds a tab, an ampersand and angle brackets, so writing an untouched sample
// already exercises escaping. Next is a plain pointer that the sample never deletes, which lets it
// point at itself.
class TXmlSample : public TPersistent {
  TV_CLASS(TXmlSample)
public:
  std::int32_t Number = 42;
  std::string Text = "a\tb & <c>";
  double Ratio = 1.5;
  TXmlSample* Next = nullptr;
  std::int32_t GetNumber() const { return Number; }
  void SetNumber(std::int32_t v) { Number = v; }
  std::string GetText() const { return Text; }
  void SetText(const std::string& v) { Text = v; }
  double GetRatio() const { return Ratio; }
  void SetRatio(double v) { Ratio = v; }
  TXmlSample* GetNext() const { return Next; }
  void SetNext(TXmlSample* v) { Next = v; }
};

const TClassInfo& TXmlSample::StaticClass() {
  // Built on the first call and kept for the whole run, so the address identifies the class; the
  // registry test compares that address.
  static const TClassInfo info = [] {
    auto builder = component::ClassBuilder<TXmlSample>("TXmlSample", &TPersistent::StaticClass());
    builder.Creatable()
        .Int("Number", &TXmlSample::GetNumber, &TXmlSample::SetNumber)
        .Str("Text", &TXmlSample::GetText, &TXmlSample::SetText)
        .Float("Ratio", &TXmlSample::GetRatio, &TXmlSample::SetRatio)
        .Object<TXmlSample>("Next", &TXmlSample::GetNext, &TXmlSample::SetNext);
    TClassInfo built = builder.Build();
    return built;
  }();
  return info;
}

std::string Write(const TObject* object, int options = database::xoProperties, bool collapse = false) {
  std::ostringstream out;
  {
    // The inner scope destroys the writer before the stream is read, because the writer buffers
    // its output and text could still be pending.
    GdfXmlWriter writer(out, options);
    writer.CollapseEmpty = collapse;
    writer.WriteObject(object);
  }
  return out.str();
}

TEST(XmlWriter, SelfReferenceIsWrittenOnceThenReferenced) {
  TXmlSample sample;
  // A cycle of length one: the object gets self="1" when first met, and the nested visit emits
  // only reference="1" instead of recursing forever.
  sample.Next = &sample;
  const std::string xml = Write(&sample);
  EXPECT_EQ(xml,
            "<TXmlSample self=\"1\" ><Properties>"
            "<Number tkInteger=\"Integer\" >42</Number>"
            "<Text tkString=\"String\" >a&#9;b &amp; &lt;c&gt;</Text>"
            "<Ratio tkFloat=\"Extended\" >1.5</Ratio>"
            "<Next tkClass=\"TXmlSample\" ><TXmlSample reference=\"1\" /></Next>"
            "</Properties><Sequence></Sequence></TXmlSample>");
}

TEST(XmlWriter, CollapsesEmptyElementsAndWritesNull) {
  TXmlSample sample;
  const std::string xml = Write(&sample, database::xoProperties, true);
  EXPECT_NE(xml.find("<Next tkClass=\"TXmlSample\" ><Object /></Next>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Sequence/>"), std::string::npos) << xml;
  EXPECT_EQ(Write(nullptr), "<Object />");
}

TEST(XmlWriter, TextEscapingDependsOnTheQuote) {
  std::ostringstream out;
  {
    GdfXmlWriter writer(out);
    // The surrounding quotes are part of the output, and only the quote in use is escaped: here
    // the double quote becomes &quot; while the apostrophe stays, and the next call does the
    // reverse.
    writer.WriteText("\"'\x01", '"');
    writer.WriteText("\"'", '\'');
    writer.WriteStartTag("A", {{"v", "x\"y"}}, true);
  }
  EXPECT_EQ(out.str(), "\"&quot;'&#1;\"'\"&apos;'<A v=\"x&quot;y\" />");
}

TEST(XmlWriter, StringListItemsAndLongOutput) {
  TStringList list;
  // Each item takes 22 characters of markup and text plus its digits, about 50,000 in total, well
  // past the 24,576 checked below.
  for (int i = 0; i < 2000; ++i) list.Add("line " + std::to_string(i));
  const std::string xml = Write(&list, database::xoStrings, true);
  // Longer than the writer's buffer: written in blocks, nothing lost.
  EXPECT_GT(xml.size(), 8192u * 3);
  EXPECT_NE(xml.find("<String>line 0</String>"), std::string::npos);
  EXPECT_NE(xml.find("<String>line 1999</String></Sequence></TStringList>"), std::string::npos);
}

TEST(XmlFactory, ClassesAndFactorySlots) {
  auto& factory = TGxmlGlobalFactory::Instance();
  // Lookup ignores case, for class names as well as for the alias registered next.
  EXPECT_NE(factory.FindClass("tstringlist"), nullptr);
  factory.RegisterClass(TXmlSample::StaticClass(), "Sample");
  EXPECT_EQ(factory.FindClass("SAMPLE"), &TXmlSample::StaticClass());
  struct TNoFactory : IGxmlObjectFactory {
    TPersistent* CreateObject(const std::string&) override { return nullptr; }
  } a, b, c;
  const int ia = factory.RegisterFactory(&a);
  const int ib = factory.RegisterFactory(&b);
  factory.UnregisterFactory(ia);
  EXPECT_EQ(factory.RegisterFactory(&c), ia);  // the emptied slot is reused
  EXPECT_EQ(factory.Factory(ib), &b);
  // The factories are locals, so both occupied slots must be emptied before they go out of scope;
  // ia now belongs to c.
  factory.UnregisterFactory(ia);
  factory.UnregisterFactory(ib);
}

TEST(XmlFactory, GeneratedClassBehavesLikeItsTemplate) {
  TNewClassGenerator generator(TXmlSample::StaticClass(), "TCustomer");
  const TClassInfo& cls = generator.GetClass();
  EXPECT_EQ(&generator.GetClass(), &cls);  // built once
  EXPECT_EQ(cls.Name(), "TCustomer");
  EXPECT_TRUE(cls.InheritsFrom(TXmlSample::StaticClass()));
  EXPECT_NE(cls.FindProp("Ratio"), nullptr);
  std::unique_ptr<TPersistent> instance(cls.CreateInstance(nullptr));
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(instance->InheritsFrom(TXmlSample::StaticClass()));
}

TEST(StoredFormat, NeutralSwitchIsPerCallerAndRestored) {
  TLocalSettingsRec saved;
  // Saves the current settings into the record and, with true, switches stored text to the neutral
  // format until the restore. The last check relies on a comma being the separator beforehand.
  SaveFormatSettings(saved, true);
  EXPECT_EQ(database::StoredTextFormat().DecimalSeparator, '.');
  EXPECT_EQ(database::StoredTextFormat().ShortDateFormat, "yyyy/mm/dd");
  EXPECT_EQ(DefaultFormatSettings().DecimalSeparator, ',');  // the process keeps its settings
  RestoreFormatSettings(saved);
  EXPECT_EQ(database::StoredTextFormat().DecimalSeparator, ',');
}

TEST(IUnknownWrapper, OwnedObjectsSurviveReleases) {
  TIUnknownWrapper owned(false);
  owned.AddRef();
  EXPECT_EQ(owned.Release(), 1);  // the self-reference keeps it alive
  // Ownership leaves the unique_ptr at once, since the final Release deletes the object: the count
  // goes from 0 to 1 and back to 0. The wrapper above starts at 1 instead.
  auto* counted = std::make_unique<TIUnknownWrapper>(true).release();
  counted->AddRef();
  EXPECT_EQ(counted->Release(), 0);  // destroyed here (the sanitizer build checks it)
}

}  // namespace
