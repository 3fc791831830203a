/*
 * Checks that component trees survive the way between text, binary and live objects. Text goes
 * through TextToBinary into a memory stream, from which a TReader fills the tree; the way back
 * runs through the stream writer and BinaryToText, so results can be compared with fixture text or
 * hand-computed bytes. Other tests feed in classes, values and references the reader cannot use
 * and watch what OnError hears and what stays in the tree. Readers share a class registry and a
 * list of references waiting for other roots, so classes are registered before forms are read and
 * the fixture empties that list after each of its tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include <QTemporaryDir>

#include "fixtures.h"
#include "platform/component/class_builder.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "test_model.h"

using namespace component;

using namespace testmodel;

namespace {

class ComponentStreaming : public ::testing::Test {
protected:
  void SetUp() override { RegisterTestClasses(); }
  // A form read without its data module can leave a reference waiting in the shared list; it must
  // not resolve against a root of a later test.
  void TearDown() override { RemoveFixupReferences(nullptr, {}); }

  // Reads a text root into root (converted through the binary form).
  static void ReadText(const std::string& text, TComponent* root, TReader::TReaderError onError = nullptr) {
    TMemoryStream binary(component::TextToBinary(text));
    TReader reader(binary);
    // With no handler given, OnError stays empty and the first error leaves ReadRootComponent as
    // an exception.
    reader.OnError = std::move(onError);
    reader.ReadRootComponent(root);
  }

  // Turns a tree into text through the binary form, so a comparison of the result covers the
  // writer and the converter together.
  static std::string WriteText(TComponent* root) {
    TMemoryStream binary;
    WriteComponentToStream(binary, root);
    return component::BinaryToText(binary.DataString());
  }
};

TEST_F(ComponentStreaming, TextToBinaryToTextIsByteExact) {
  for (const std::string& text : {Crlf(fixtures::kDataModuleText), Crlf(fixtures::FormText()),
                                  Crlf(fixtures::kSmallFormText)}) {
    std::string binary = component::TextToBinary(text);
    EXPECT_EQ(binary.substr(0, 4), "TPF0");
    EXPECT_EQ(component::BinaryToText(binary), text);
  }
}

TEST_F(ComponentStreaming, FixturesReadIntoTheExpectedTree) {
  auto dm = component::MakeOwned<TTestDataModule>();
  auto form = component::MakeOwned<TTestForm>();
  // The data module is read before the form, so that the form's link to DataModule1.Table1 finds
  // its target.
  ReadText(Crlf(fixtures::kDataModuleText), dm.get());
  ReadText(Crlf(fixtures::FormText()), form.get());

  ASSERT_EQ(dm->Name(), "DataModule1");
  ASSERT_EQ(dm->ComponentCount(), 2);
  // The spellings table1 and TABLE2 differ from the stored names on purpose: the lookup ignores
  // case.
  auto* t1 = DynamicCast<TTestTable>(dm->FindComponent("table1"));
  auto* t2 = DynamicCast<TTestTable>(dm->FindComponent("TABLE2"));
  ASSERT_TRUE(t1 && t2);
  EXPECT_EQ(t1->TableName, "KUNDEN");
  EXPECT_TRUE(t1->Active);
  EXPECT_EQ(t1->LoadedCalls, 1);
  // Loaded runs once, after the properties: Active was already set when the table was told that
  // loading had finished.
  EXPECT_TRUE(t1->ActiveWhenLoaded);
  EXPECT_FALSE(t1->IsLoading());
  ASSERT_EQ(t1->Fields()->Count(), 2);
  EXPECT_EQ(static_cast<TTestField*>(t1->Fields()->Items(0))->FieldName, "Name");
  EXPECT_EQ(static_cast<TTestField*>(t1->Fields()->Items(0))->Size, 40);
  EXPECT_EQ(static_cast<TTestField*>(t1->Fields()->Items(1))->FieldName, "Ort");
  EXPECT_EQ(t2->MasterSource(), t1);

  EXPECT_EQ(form->Name(), "Form1");
  EXPECT_EQ(form->Tag(), 7);
  EXPECT_EQ(form->Width(), 640);
  // The text form splits a string this long into parts joined by plus signs; the tree has to hold
  // it in one piece.
  EXPECT_EQ(form->Hint(), "Dies ist ein sehr langer Hinweistext, der in mehrere Teile zerlegt werden muss, weil er l\xE4nger als vierundsechzig Zeichen ist.");
  // The literal is split before the final e, which would otherwise be read as a further digit of
  // the hex escape.
  EXPECT_EQ(form->Caption, "Kunden's Bericht\r\nGr\xF6\xDF" "e");
  EXPECT_EQ(form->Color(), clInfoBk);
  EXPECT_EQ(form->Font()->Name(), "Arial");
  EXPECT_EQ(form->Font()->Charset(), ANSI_CHARSET);
  EXPECT_EQ(form->Font()->Color(), clNavy);
  EXPECT_EQ(form->Font()->Height(), -13);
  EXPECT_EQ(form->Font()->Style(), (TFontStyles{TFontStyle::fsBold, TFontStyle::fsUnderline}));
  ASSERT_TRUE(form->OnClick);
  // The stream stores only a method name. Calling the event and finding the entry in Calls shows
  // that the name was bound to this form's own method.
  form->OnClick(form.get());
  EXPECT_EQ(form->Calls, std::vector<std::string>{"FormClick"});

  // Owner is the root; parents follow the nesting.
  ASSERT_EQ(form->ComponentCount(), 3);
  auto* panel = DynamicCast<TTestPanel>(form->FindComponent("Panel1"));
  auto* label1 = DynamicCast<TTestLabel>(form->FindComponent("Label1"));
  auto* label2 = DynamicCast<TTestLabel>(form->FindComponent("Label2"));
  ASSERT_TRUE(panel && label1 && label2);
  EXPECT_EQ(panel->Parent(), form.get());
  EXPECT_EQ(label1->Parent(), panel);
  EXPECT_EQ(label2->Parent(), form.get());
  // Three components are owned by the form but only two are its child controls, because Label1
  // sits inside Panel1.
  EXPECT_EQ(form->ControlCount(), 2);
  EXPECT_EQ(panel->Cursor(), crHandPoint);
  EXPECT_EQ(panel->Color(), 65793);
  EXPECT_EQ(panel->Font()->Name(), "Arial");  // follows its parent
  EXPECT_TRUE(panel->ParentFont());

  EXPECT_EQ(label1->Caption, "Betrag:");
  EXPECT_EQ(label1->Alignment, TAlignment::taCenter);
  EXPECT_TRUE(label1->Transparent);
  EXPECT_EQ(label1->Options, (TTestOptions{TTestOption::toBold, TTestOption::toShadow}));
  // These values are exact in binary, also 0.75 in single precision, so a difference would come
  // from the streaming and not from rounding.
  EXPECT_DOUBLE_EQ(label1->Ratio, 1.5);
  EXPECT_DOUBLE_EQ(label1->Scale, 0.75);
  EXPECT_DOUBLE_EQ(label1->Amount, 12.5);
  EXPECT_DOUBLE_EQ(label1->Stamp, 45000.5);
  // Five thousand million does not fit in 32 bits, so a value cut down on the way would show.
  EXPECT_EQ(label1->Count64, 5000000000LL);
  EXPECT_EQ(label1->Link(), t1);  // across roots
  ASSERT_EQ(label1->Lines()->Count(), 3);
  EXPECT_EQ(label1->Lines()->Strings(2), "dritte 'Zeile'");
  EXPECT_EQ(label1->Values, (std::vector<double>{1.5, -0.25, 1e20, 1.25e-7}));
  // The length is given because the data starts with a zero byte, which would end a plain C string
  // at once.
  EXPECT_EQ(label1->Blob, std::string("\x00\x01\x02\xFE\xFF", 5));
  ASSERT_TRUE(label1->OnDblClick);
  label1->OnDblClick(label1);
  EXPECT_EQ(form->Calls.back(), "LabelDblClick:Label1");

  EXPECT_FALSE(label2->Visible());
  EXPECT_FALSE(label2->ParentFont());
  EXPECT_EQ(label2->Font()->Color(), clRed);
  EXPECT_EQ(label2->Font()->Name(), "MS Sans Serif");
  // 34 bytes are two more than one hex line of the text form holds, so this value has to be put
  // together from two lines.
  EXPECT_EQ(label2->Blob.size(), 34u);
  EXPECT_EQ(label2->Left(), 10);
  EXPECT_EQ(label2->Top(), 300);
  for (TComponent* c : form->ComponentList()) EXPECT_FALSE(c->IsLoading()) << c->Name();
}

TEST_F(ComponentStreaming, WhatIsReadIsWrittenBackIdentically) {
  auto dm = component::MakeOwned<TTestDataModule>();
  auto form = component::MakeOwned<TTestForm>();
  ReadText(Crlf(fixtures::kDataModuleText), dm.get());
  ReadText(Crlf(fixtures::FormText()), form.get());
  // The data module is still alive here. The form's link can be written only while its target
  // exists; without the module the line would be missing from the text.
  EXPECT_EQ(WriteText(dm.get()), Crlf(fixtures::kDataModuleText));
  EXPECT_EQ(WriteText(form.get()), Crlf(fixtures::FormText()));

  // And the binary written reads into an equal tree again.
  TMemoryStream binary;
  WriteComponentToStream(binary, form.get());
  auto again = component::MakeOwned<TTestForm>();
  // The writer left the position behind the root, so the stream is rewound before it is read.
  binary.SetPosition(0);
  ReadComponentFromStream(binary, again.get());
  EXPECT_EQ(again->Name(), "Form1");  // forms are not global components here, so nothing clashes
  EXPECT_EQ(WriteText(again.get()), Crlf(fixtures::FormText()));
}

TEST_F(ComponentStreaming, FileStreamAndMemoryStreamReadTheSameTree) {
  auto form = component::MakeOwned<TTestForm>();
  ReadText(Crlf(fixtures::FormText()), form.get());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("form.bin").toStdString();
  {
    TFileStream out(path, fmCreate);
    out.WriteString("head");  // the root starts inside the stream
    WriteComponentToStream(out, form.get());
    out.WriteString("tail");
  }
  auto fromFile = component::MakeOwned<TTestForm>();
  auto fromMemory = component::MakeOwned<TTestForm>();
  {
    TFileStream in(path, fmOpenRead);
    // Skips the four bytes of "head", so the read begins in the middle of the file.
    in.SetPosition(4);
    ReadComponentFromStream(in, fromFile.get());
    // The reader has to leave the stream right behind the root, however it fetched the bytes;
    // otherwise a caller could not read what follows.
    EXPECT_EQ(in.ReadString(4), "tail");
  }
  TMemoryStream memory;
  memory.LoadFromFile(path);
  memory.SetPosition(4);
  ReadComponentFromStream(memory, fromMemory.get());
  EXPECT_EQ(memory.ReadString(4), "tail");
  // The source's reference to the absent data module stays pending in all three.
  const std::string written = WriteText(form.get());
  // Guards the two comparisons below: equal texts would prove little if the writer had dropped the
  // later components.
  EXPECT_NE(written.find("object Label2: TTestLabel"), std::string::npos);
  EXPECT_EQ(WriteText(fromFile.get()), written);
  EXPECT_EQ(WriteText(fromMemory.get()), written);
}

TEST_F(ComponentStreaming, EveryComponentAnswersForItsOwnClass) {
  // The same names over and over, on classes that answer differently: a
  // label defines FontSize, a panel does not; Caption in any spelling.
  std::string text = "object F: TTestForm\n";
  // Panels and labels alternate so that the same property name is looked up on one class right
  // after the other; an answer kept from the class before would give a wrong value or a wrong
  // error.
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    text += "  object P" + n + ": TTestPanel\n    CAPTION = 'p" + n + "'\n    Font.Size = " +
            std::to_string(8 + i) + "\n    FontSize = 20\n  end\n";
    // FontSize stands behind Font.Size and both set the same font, so the label ends with 30 + i
    // and not with 7.
    text += "  object L" + n + ": TTestLabel\n    caption = 'l" + n + "'\n    Font.Size = 7\n    FontSize = " +
            std::to_string(30 + i) + "\n    NoSuch = 1\n  end\n";
  }
  text += "end\n";
  std::vector<std::string> errors;
  auto form = component::MakeOwned<TTestForm>();
  ReadText(Crlf(text), form.get(), [&](TReader&, const std::string& message, bool& handled) {
    errors.push_back(message);
    handled = true;
  });
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    auto* panel = DynamicCast<TTestPanel>(form->FindComponent("P" + n));
    auto* label = DynamicCast<TTestLabel>(form->FindComponent("L" + n));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(panel->Caption, "p" + n);
    // The panel has no FontSize, so the 20 is reported and skipped and the earlier Font.Size of 8
    // + i stays.
    EXPECT_EQ(panel->Font()->Size(), 8 + i);
    EXPECT_EQ(label->Caption, "l" + n);
    EXPECT_EQ(label->Font()->Size(), 30 + i);
  }
  // Each of the six rounds gives one error for the panel and one for the label, in stream order.
  // Round i therefore lands at 2 * i and 2 * i + 1: round 2 has P2 at index 4 and L2 at index 5.
  ASSERT_EQ(errors.size(), 12u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(errors[2 * i].find("P" + std::to_string(i) + ".FontSize"), std::string::npos) << errors[2 * i];
    EXPECT_NE(errors[2 * i + 1].find("L" + std::to_string(i) + ".NoSuch"), std::string::npos) << errors[2 * i + 1];
  }
}

TEST_F(ComponentStreaming, HandComputedResourceReadsIntoTheTree) {
  const std::string resource = fixtures::SmallFormResource();
  auto form = component::MakeOwned<TTestForm>();
  TMemoryStream in(resource);
  ReadComponentRes(in, form.get());
  // The whole resource was consumed, so header and root together account for every byte.
  EXPECT_EQ(in.Position(), in.Size());
  EXPECT_EQ(form->Name(), "F");
  // Together with the next two values this covers integers that need four bytes (100000), one byte
  // (-1) and two bytes (300).
  EXPECT_EQ(form->Tag(), 100000);
  EXPECT_EQ(form->Left(), -1);
  EXPECT_EQ(form->Top(), 300);
  EXPECT_EQ(form->Caption, "x");
  ASSERT_EQ(form->ControlCount(), 1);
  auto* label = DynamicCast<TTestLabel>(form->Controls(0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Name(), "L");
  EXPECT_TRUE(label->Transparent);
  EXPECT_EQ(label->Options, TTestOptions{TTestOption::toFrame});
  EXPECT_DOUBLE_EQ(label->Ratio, 0.5);
  // The label refers to the root that contains it, a reference that can point at a form still
  // being read.
  EXPECT_EQ(label->Link(), form.get());
  EXPECT_EQ(label->Lines()->Text(), "a\r\n");

  // The converters and the writer produce exactly the hand-computed bytes.
  TMemoryStream res(resource), text;
  ObjectResourceToText(res, text);
  EXPECT_EQ(text.DataString(), Crlf(fixtures::kSmallFormText));
  TMemoryStream textIn(Crlf(fixtures::kSmallFormText)), resOut;
  ObjectTextToResource(textIn, resOut);
  EXPECT_EQ(resOut.DataString(), resource);
  TMemoryStream written;
  // The resource name is taken from the class name, which is what the header of the hand-computed
  // bytes has to match.
  WriteComponentRes(written, form->ClassName(), form.get());
  EXPECT_EQ(written.DataString(), resource);
}

TEST_F(ComponentStreaming, HandComputedValueKindsMatchTextAndTree) {
  const std::string resource = fixtures::KindsResource();
  const std::string text = Crlf(fixtures::KindsText());
  const std::string binary = resource.substr(19);  // behind the 19-byte header

  // Both converters agree with the hand-computed bytes in both directions.
  EXPECT_EQ(component::TextToBinary(text), binary);
  EXPECT_EQ(component::BinaryToText(binary), text);
  TMemoryStream textIn(text), resOut;
  ObjectTextToResource(textIn, resOut);
  EXPECT_EQ(resOut.DataString(), resource);

  // The reference names another root, which is there first.
  auto dm = component::MakeOwned<TTestDataModule>();
  ReadText(Crlf(fixtures::kDataModuleText), dm.get());
  auto form = component::MakeOwned<TTestForm>();
  TMemoryStream in(resource);
  ReadComponentRes(in, form.get());
  EXPECT_EQ(in.Position(), in.Size());
  EXPECT_EQ(form->Name(), "G");
  EXPECT_EQ(form->Caption, "A\r\n\xE4");
  EXPECT_EQ(form->Color(), clInfoBk);
  EXPECT_EQ(form->Font()->Style(), (TFontStyles{TFontStyle::fsBold, TFontStyle::fsItalic}));
  ASSERT_TRUE(form->OnClick);
  auto* t = DynamicCast<TTestLabel>(form->FindComponent("T"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Parent(), form.get());
  EXPECT_EQ(t->Font()->Style(), form->Font()->Style());  // follows its parent
  // Plain equality is enough for these numbers: each has an exact binary form, so no tolerance can
  // hide a lost digit.
  EXPECT_EQ(t->Scale, 0.75);
  EXPECT_EQ(t->Amount, 12.5);
  EXPECT_EQ(t->Stamp, 45000.5);
  EXPECT_EQ(t->Count64, 5000000000LL);
  EXPECT_EQ(t->Link(), dm->FindComponent("Table1"));
  EXPECT_EQ(t->Values, (std::vector<double>{1e20, -0.25}));
  EXPECT_EQ(t->Blob, std::string("\x00\xFF", 2));
  ASSERT_TRUE(t->OnDblClick);
  // Shows that the event reaches the form's method with the label as sender: the entry carries the
  // name T.
  t->OnDblClick(t);
  EXPECT_EQ(form->Calls, std::vector<std::string>{"LabelDblClick:T"});

  // What we write from that tree is the same resource again.
  TMemoryStream written;
  WriteComponentRes(written, form->ClassName(), form.get());
  EXPECT_EQ(written.DataString(), resource);
}

TEST_F(ComponentStreaming, RootsAreReadAndWrittenOnWorkerThreads) {
  // Report models load on worker threads; the shared class registry and
  // fix-up list must keep parallel readers apart.
  const std::string text = Crlf(fixtures::FormText());
  const std::string binary = component::TextToBinary(text);
  // Sized before the threads start, and each thread writes only its own element, so the vector
  // needs no lock.
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      // Four threads with 25 rounds each read a hundred forms, and every one of them adds a
      // waiting reference to the shared list and takes it out again while the others do the same.
      for (int round = 0; round < 25; ++round) {
        auto form = component::MakeOwned<TTestForm>();
        // The threads share only the constant bytes; each round has a stream, a form and a reader
        // of its own.
        TMemoryStream in(binary);
        ReadComponentFromStream(in, form.get());
        results[t] = WriteText(form.get());
      }
    });
  // The results may be read only after the join, which makes the threads' writes visible here.
  for (auto& th : threads) th.join();
  // The reference into DataModule1 stays pending (no such root here), so it is not written.
  std::string expected = text;
  const std::string link = "      Link = DataModule1.Table1\r\n";
  // Makes sure the line is there before it is erased: find would otherwise return npos and erase
  // would throw.
  ASSERT_NE(expected.find(link), std::string::npos);
  expected.erase(expected.find(link), link.size());
  for (const std::string& r : results) EXPECT_EQ(r, expected);
  EXPECT_EQ(PendingFixupCount(), 0);  // each form took its waiting reference with it
}

TEST_F(ComponentStreaming, DefaultsAreNotWritten) {
  auto form = component::MakeOwned<TTestForm>();
  form->SetName("F");
  auto* label = component::Create<TTestLabel>(form.get());
  label->SetName("L");
  label->SetParent(form.get());
  // Position and size are written even at 0, so they belong to the smallest text there is; each
  // case below is measured against it.
  const std::string bare = WriteText(form.get());
  EXPECT_EQ(bare, Crlf("object F: TTestForm\n  Left = 0\n  Top = 0\n  Width = 0\n  Height = 0\n"
                       "  object L: TTestLabel\n    Left = 0\n    Top = 0\n    Width = 0\n    Height = 0\n  end\nend\n"));

  // A reference is written by name, so a target without one leaves nothing to write. It is made
  // out here so that it outlives the cases that link to it.
  auto unnamed = component::MakeOwned<TComponent>();
  struct Case {
    const char* what;
    std::function<void(TTestForm*, TTestLabel*)> change;
    const char* line;  // expected line inside L, or null when nothing is written
  };
  // A null line means that the text has to stay equal to bare. A colour without an identifier goes
  // out in decimal, so 0x123456 becomes 1193046. The root is written as Owner and a component
  // inside it by its name.
  const Case cases[] = {
      {"tag", [](TTestForm*, TTestLabel* l) { l->SetTag(-3); }, "Tag = -3"},
      {"enum at default", [](TTestForm*, TTestLabel* l) { l->Alignment = TAlignment::taLeftJustify; }, nullptr},
      {"enum", [](TTestForm*, TTestLabel* l) { l->Alignment = TAlignment::taRightJustify; }, "Alignment = taRightJustify"},
      {"colour at default", [](TTestForm*, TTestLabel* l) { l->SetColor(clBtnFace); }, nullptr},
      {"colour ident", [](TTestForm*, TTestLabel* l) { l->SetColor(clRed); }, "Color = clRed"},
      {"colour number", [](TTestForm*, TTestLabel* l) { l->SetColor(0x123456); }, "Color = 1193046"},
      {"empty string", [](TTestForm*, TTestLabel* l) { l->Caption = ""; }, nullptr},
      {"float zero", [](TTestForm*, TTestLabel* l) { l->Ratio = 0; }, nullptr},
      {"float", [](TTestForm*, TTestLabel* l) { l->Ratio = -2.5; }, "Ratio = -2.5"},
      {"empty set", [](TTestForm*, TTestLabel* l) { l->Options = {}; }, nullptr},
      {"set", [](TTestForm*, TTestLabel* l) { l->Options = {TTestOption::toShadow}; }, "Options = [toShadow]"},
      {"bool default", [](TTestForm*, TTestLabel* l) { l->SetVisible(true); }, nullptr},
      {"nil reference", [](TTestForm*, TTestLabel* l) { l->SetLink(nullptr); }, nullptr},
      {"empty list", [](TTestForm*, TTestLabel* l) { l->Lines()->Clear(); }, nullptr},
      {"empty picture", [](TTestForm*, TTestLabel* l) { l->Picture()->SetGraphic(nullptr); }, nullptr},
      {"unbound event", [](TTestForm*, TTestLabel* l) { l->OnDblClick = nullptr; }, nullptr},
      {"event set by code is not streamed", [](TTestForm*, TTestLabel* l) { l->OnDblClick = [](TObject*) {}; }, nullptr},
      {"reference within root", [](TTestForm*, TTestLabel* l) { l->SetLink(l); }, "Link = L"},
      {"reference to the root", [](TTestForm* f, TTestLabel* l) { l->SetLink(f); }, "Link = Owner"},
      {"unnamed reference", [&](TTestForm*, TTestLabel* l) { l->SetLink(unnamed.get()); }, nullptr},
      {"int64 zero", [](TTestForm*, TTestLabel* l) { l->Count64 = 0; }, nullptr},
      {"int64", [](TTestForm*, TTestLabel* l) { l->Count64 = -1; }, "Count64 = -1"},
      {"event bound to a published method",
       [](TTestForm* f, TTestLabel* l) {
         // Binding by method keeps the published name, which the writer can store; the lambda in
         // the case further up has no name, so nothing is written for it.
         l->OnDblClick.SetMethod(TMethod{f->ClassType().FindMethod("LabelDblClick"), f});
       },
       "OnDblClick = LabelDblClick"},
  };
  for (const auto& c : cases) {
    // A fresh form for each case, so that the changes do not add up.
    auto f = component::MakeOwned<TTestForm>();
    f->SetName("F");
    auto* l = component::Create<TTestLabel>(f.get());
    l->SetName("L");
    l->SetParent(f.get());
    c.change(f.get(), l);
    std::string text = WriteText(f.get());
    if (c.line) {
      EXPECT_NE(text.find(std::string("    ") + c.line + "\r\n"), std::string::npos) << c.what << "\n" << text;
      // Four spaces, the line itself and CR LF are all that may be added: "Tag = -3" has 8
      // characters, so the text grows by exactly 14.
      EXPECT_EQ(text.size(), bare.size() + 4 + std::strlen(c.line) + 2) << c.what;  // that line only
    } else {
      EXPECT_EQ(text, bare) << c.what;
    }
  }
}

TEST_F(ComponentStreaming, FontFollowingTheParentIsNotWritten) {
  auto f = component::MakeOwned<TTestForm>();
  f->SetName("F");
  auto* l = component::Create<TTestLabel>(f.get());
  l->SetName("L");
  l->SetParent(f.get());
  // Changes only the form's font. The label takes it over from its parent, but the writer must not
  // store it there as if the label had chosen it.
  f->Font()->SetName("Arial");
  std::string text = WriteText(f.get());
  EXPECT_NE(text.find("  Font.Name = 'Arial'\r\n"), std::string::npos);
  // Four spaces in front mean a property of the label; the form's own font line has only two.
  EXPECT_EQ(text.find("    Font."), std::string::npos);
  // Setting a style on the label ends its following of the parent, so its font is written together
  // with ParentFont = False.
  l->Font()->SetStyle({TFontStyle::fsItalic});
  text = WriteText(f.get());
  EXPECT_NE(text.find("    Font.Style = [fsItalic]\r\n    ParentFont = False\r\n"), std::string::npos) << text;
}

TEST_F(ComponentStreaming, UnknownPropertyIsSkippedWhenTheErrorEventHandlesIt) {
  const std::string fixed = Crlf(R"(object F: TTestForm
  Caption = 'vorher'
  Obsolete = 12
  Font.Unknown = (
    1
    2)
  Color = clNoSuchColour
  OnClick = NoSuchMethod
  object L: TTestLabel
    Alignment = taNowhere
    Caption = 3
    OnDblClick = WrongSignature
    FontSize = 12
    Transparent = True
  end
end
)");
  std::vector<std::string> errors;
  auto form = component::MakeOwned<TTestForm>();
  ReadText(fixed, form.get(), [&](TReader&, const std::string& message, bool& handled) {
    errors.push_back(message);
    handled = true;
  });
  EXPECT_EQ(form->Caption, "vorher");
  EXPECT_EQ(form->Color(), clBtnFace);
  EXPECT_FALSE(form->OnClick);
  auto* label = DynamicCast<TTestLabel>(form->FindComponent("L"));
  ASSERT_NE(label, nullptr);
  // Transparent is the label's last property, behind three errors of different kinds; it can be
  // right only if each bad value was consumed to its end.
  EXPECT_TRUE(label->Transparent);  // read after the bad values
  EXPECT_EQ(label->Font()->Size(), 12);  // legacy property read through a reader-only definition
  EXPECT_EQ(label->Alignment, TAlignment::taLeftJustify);
  // Three errors come from the form's property values, one from its unknown method and three from
  // the label, reported in the order of the text. FontSize is not among them because the label
  // defines it itself.
  ASSERT_EQ(errors.size(), 7u);
  EXPECT_NE(errors[0].find("Obsolete"), std::string::npos);
  EXPECT_NE(errors[1].find("Font.Unknown"), std::string::npos);
  EXPECT_NE(errors[2].find("Color"), std::string::npos);
  EXPECT_NE(errors[3].find("NoSuchMethod"), std::string::npos);
  EXPECT_NE(errors[4].find("taNowhere"), std::string::npos);
  EXPECT_NE(errors[5].find("Caption"), std::string::npos);
  EXPECT_NE(errors[6].find("WrongSignature"), std::string::npos);  // a method of another signature
  EXPECT_FALSE(label->OnDblClick);

  // Without a handler the first one is raised as the read error.
  auto other = component::MakeOwned<TTestForm>();
  try {
    // No handler is passed this time, so the reader has nobody to ask and stops at Obsolete, the
    // first bad entry in the text.
    ReadText(fixed, other.get());
    FAIL() << "no error";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("Obsolete"), std::string::npos);
  }
  // The exception must not leave the form marked as loading, since the caller still owns it and
  // may go on using it.
  EXPECT_FALSE(other->IsLoading());
}

TEST_F(ComponentStreaming, UnknownClassIsSkippedOrRaisesClassNotFound) {
  const std::string text = Crlf(R"(object F: TTestForm
  object X: TNoSuchClass
    Anything = 'egal'
    object Y: TTestLabel
    end
  end
  object L: TTestLabel
    Caption = 'danach'
  end
end
)");
  std::vector<std::string> errors;
  auto form = component::MakeOwned<TTestForm>();
  ReadText(text, form.get(), [&](TReader&, const std::string& m, bool& handled) {
    errors.push_back(m);
    handled = true;
  });
  // One error for the whole object: its property and the nested label Y are passed over with it,
  // although TTestLabel alone would be known.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("TNoSuchClass"), std::string::npos);
  ASSERT_EQ(form->ComponentCount(), 1);
  EXPECT_EQ(static_cast<TTestLabel*>(form->Components(0))->Caption, "danach");

  auto other = component::MakeOwned<TTestForm>();
  EXPECT_THROW(ReadText(text, other.get()), EClassNotFound);
  // The unknown class comes first in the text, so the read stops before L is made and nothing half
  // read stays in the form.
  EXPECT_EQ(other->ComponentCount(), 0);
  EXPECT_THROW(FindClass("TNoSuchClass"), EClassNotFound);
  // The class lookup ignores case and returns the one shared class description, so addresses can
  // be compared.
  EXPECT_EQ(GetClass("ttestlabel"), &TTestLabel::StaticClass());
}

// The error event hears which component the reader passes over, as the
// stream stored it, so that a host can name what was not loaded; an error
// of a property names none.
TEST_F(ComponentStreaming, TheErrorEventOfAPassedOverComponentKnowsItsClassAndName) {
  struct Case {
    const char* what;
    const char* child;  // the first child of the form, followed by a label that loads
    const char* className;
    const char* name;
    bool unknownClass;
  };
  const Case cases[] = {
      {"unknown class", "object PhoneLog: TNoSuchTable\n    TableName = 'X'\n  end", "TNoSuchTable", "PhoneLog", true},
      {"missing ancestor", "inherited Gone: TTestLabel\n  end", "TTestLabel", "Gone", false},
      {"bad property only", "object Known: TTestLabel\n    Bogus = 1\n  end", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text =
        Crlf(std::string("object F: TTestForm\n  ") + c.child + "\n  object L: TTestLabel\n    Caption = 'danach'\n  end\nend\n");
    // Holds copies, because the reader offers its entry only while the event runs.
    std::vector<TReader::TSkippedComponent> heard;
    int errors = 0;
    auto form = component::MakeOwned<TTestForm>();
    TMemoryStream binary(component::TextToBinary(text));
    TReader reader(binary);
    reader.OnError = [&](TReader& r, const std::string&, bool& handled) {
      ++errors;
      // A null pointer here means that the error concerns a property and not a whole component,
      // which is how a host tells the two apart.
      if (const TReader::TSkippedComponent* s = r.SkippedComponent()) heard.push_back(*s);
      handled = true;
    };
    reader.ReadRootComponent(form.get());
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(reader.SkippedComponent(), nullptr);  // only while the event runs
    // The label behind the bad entry has to load in each case, whether a component or only a
    // property was passed over.
    ASSERT_NE(form->FindComponent("L"), nullptr);
    // Rows without a class name are errors of a property, for which no component may have been
    // reported.
    if (!c.className) {
      EXPECT_TRUE(heard.empty());
      continue;
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].ClassName, c.className);
    EXPECT_EQ(heard[0].Name, c.name);
    EXPECT_EQ(heard[0].UnknownClass, c.unknownClass);
  }
}

// The error event hears which property the reader passes over and for
// which component, as the stream stored the property, and why alone, so
// that a host can name what was not loaded.
TEST_F(ComponentStreaming, TheErrorEventOfAPassedOverPropertyKnowsItsComponentAndWhy) {
  struct Case {
    const char* what;
    const char* root;   // a line of the form's own properties
    const char* child;  // the first child of the form, followed by a label that loads
    const char* component;
    const char* className;
    const char* property;
    const char* reason;
    bool unknownProperty;
  };
  // The unknown flag is set only where the property does not exist; a known property with an
  // unusable value keeps it false. Names of sub-object properties are given with their full path,
  // such as Picture.Glow, and the form's own property is reported under the form's name F.
  const Case cases[] = {
      {"unknown property", "", "object Known: TTestLabel\n    Glow = True\n  end", "Known", "TTestLabel", "Glow",
       "Eigenschaft Glow existiert nicht", true},
      {"unknown property of a sub-object", "", "object Known: TTestLabel\n    Picture.Glow = 2\n  end", "Known",
       "TTestLabel", "Picture.Glow", "Eigenschaft Picture.Glow existiert nicht", true},
      {"value the property does not know", "", "object Known: TTestLabel\n    Alignment = taJustify\n  end", "Known",
       "TTestLabel", "Alignment", "Ung\xFCltiger Eigenschaftswert: taJustify", false},
      {"value of another type", "", "object Known: TTestLabel\n    Caption = 5\n  end", "Known", "TTestLabel", "Caption",
       "Ung\xFCltiger Eigenschaftswert", false},
      {"the root's own", "  Glow = 1\n", "object Known: TTestLabel\n  end", "F", "TTestForm", "Glow",
       "Eigenschaft Glow existiert nicht", true},
      {"passed-over component", "", "object Gone: TNoSuchLabel\n  end", nullptr, nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = Crlf(std::string("object F: TTestForm\n") + c.root + "  " + c.child +
                                  "\n  object L: TTestLabel\n    Caption = 'danach'\n  end\nend\n");
    std::vector<TReader::TSkippedProperty> heard;
    std::vector<std::string> messages;
    auto form = component::MakeOwned<TTestForm>();
    TMemoryStream binary(component::TextToBinary(text));
    TReader reader(binary);
    reader.OnError = [&](TReader& r, const std::string& message, bool& handled) {
      messages.push_back(message);
      // Copied for the same reason as the component entry: the pointer is null again once the
      // event has returned.
      if (const TReader::TSkippedProperty* p = r.SkippedProperty()) heard.push_back(*p);
      handled = true;
    };
    reader.ReadRootComponent(form.get());
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(reader.SkippedProperty(), nullptr);  // only while the event runs
    ASSERT_NE(form->FindComponent("L"), nullptr);
    // The last row passes over a whole component, so the event must not name a property.
    if (!c.property) {
      EXPECT_TRUE(heard.empty());
      continue;
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].ComponentName, c.component);
    EXPECT_EQ(heard[0].ClassName, c.className);
    EXPECT_EQ(heard[0].Name, c.property);
    // The reason stands alone, without the component and the property; the message checked below
    // is built from all three.
    EXPECT_EQ(heard[0].Reason, c.reason);
    EXPECT_EQ(heard[0].UnknownProperty, c.unknownProperty);
    // The event's message still names them all.
    EXPECT_EQ(messages[0], std::string("Fehler beim Lesen von ") + c.component + "." + c.property + ": " + c.reason);
  }
}

TEST_F(ComponentStreaming, WrongValueTypesAreBadValues) {
  // Each property gets a value of the wrong kind; all are reported, none is set.
  const std::string text = Crlf(R"(object F: TTestForm
  Left = 'zehn'
  Caption = 5
  Font.Style = fsBold
  object L: TTestLabel
    Transparent = 1
    Options = [toBold, toNothing]
    Ratio = 'x'
    Lines = 'x'
    Link = 'Table1'
    Top = 3000000000
  end
end
)");
  int count = 0;
  auto form = component::MakeOwned<TTestForm>();
  ReadText(text, form.get(), [&](TReader&, const std::string&, bool& handled) {
    ++count;
    handled = true;
  });
  // Three bad values of the form (Left, Caption and Font.Style) and six of the label make nine.
  EXPECT_EQ(count, 9);
  auto* l = DynamicCast<TTestLabel>(form->FindComponent("L"));
  ASSERT_NE(l, nullptr);
  // toBold alone would be valid, but a set with one unknown element is refused as a whole, so no
  // part of it may be applied.
  EXPECT_EQ(l->Options, TTestOptions{});
  // 3000000000 lies above the largest 32-bit integer, 2147483647, and has to be refused instead of
  // being cut to fit.
  EXPECT_EQ(l->Top(), 0);
  EXPECT_EQ(form->Left(), 0);
}

TEST_F(ComponentStreaming, DottedPathsDoNotReachThroughReferences) {
  // The existing label L refers to Other; a stream read into the form must
  // not change Other through that reference, nor through a reference
  // property's value as if it were a sub-object.
  auto form = component::MakeOwned<TTestForm>();
  // The components exist before the read, so that the word inherited in the text finds them and
  // fills them in place of making new ones.
  auto* l = component::Create<TTestLabel>(form.get());
  l->SetName("L");
  auto* other = component::Create<TTestLabel>(form.get());
  other->SetName("Other");
  other->Caption = "bleibt";
  l->SetLink(other);
  const std::string text = Crlf(R"(inherited F: TTestForm
  inherited L: TTestLabel
    Link.Caption = 'fremd'
    Link.Font.Name = 'Courier'
    Font.Name = 'Arial'
  end
end
)");
  std::vector<std::string> errors;
  ReadText(text, form.get(), [&](TReader&, const std::string& m, bool& handled) {
    errors.push_back(m);
    handled = true;
  });
  EXPECT_EQ(other->Caption, "bleibt");
  EXPECT_EQ(other->Font()->Name(), "MS Sans Serif");
  EXPECT_EQ(l->Font()->Name(), "Arial");  // a real sub-object still takes dotted values
  // Only the two paths through Link are errors; they are refused at the reference itself, whatever
  // depth the path has behind it.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("Link.Caption"), std::string::npos);
  EXPECT_NE(errors[1].find("Link.Font.Name"), std::string::npos);
}

TEST_F(ComponentStreaming, TextRootsFollowEachOtherInOneStream) {
  // The two roots are separated by five bytes of white space, and the last one is followed by text
  // that belongs to neither.
  const std::string two = Crlf(fixtures::kSmallFormText) + "\r\n  \t" + Crlf(fixtures::kDataModuleText) + "tail";
  // A memory stream (parsed in place) and a file stream (read first) behave alike.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string fileName = dir.filePath("two.txt").toStdString();
  {
    TFileStream f(fileName, fmCreate);
    f.WriteString(two);
  }
  TMemoryStream memory(two);
  TFileStream file(fileName, fmOpenRead);
  // Both streams have to pass the same checks, so the position a caller sees does not depend on
  // how the text was fetched.
  for (TStream* in : {static_cast<TStream*>(&memory), static_cast<TStream*>(&file)}) {
    TMemoryStream out1, out2;
    out1.WriteString("xy");  // output goes on at its position
    ObjectTextToBinary(*in, out1);
    // The parser stops at the start of the next word: behind the first root it has also passed the
    // five separating bytes.
    EXPECT_EQ(in->Position(), static_cast<std::int64_t>(Crlf(fixtures::kSmallFormText).size() + 5));
    EXPECT_EQ(out1.DataString(), "xy" + component::TextToBinary(Crlf(fixtures::kSmallFormText)));
    ObjectTextToBinary(*in, out2);
    // Only the four bytes of "tail" are left, so the second root ended right behind its last line.
    EXPECT_EQ(in->Remaining(), 4);
    EXPECT_EQ(component::BinaryToText(out2.DataString()), Crlf(fixtures::kDataModuleText));
  }
}

TEST_F(ComponentStreaming, TextParserAcceptsTheLenientForms) {
  // Doubled quotes, hex integers, #$ escapes, exponents, lower-case keywords.
  const std::string text = Crlf(R"(OBJECT L: TTestLabel
  Left = $10
  Caption = 'It''s'#$41
  Ratio = 2.5e3
  Transparent = TRUE
  Link = nil
END
)");
  // The text comes back in the writer's own form: $10 is 16, 2.5e3 is 2500, the doubled quote
  // becomes #39 and #$41 joins the string as the letter A.
  EXPECT_EQ(component::BinaryToText(component::TextToBinary(text)),
            Crlf("object L: TTestLabel\n  Left = 16\n  Caption = 'It'#39'sA'\n  Ratio = 2500\n  Transparent = True\n  Link = nil\nend\n"));
  // A zero byte is white space, also right behind a number (not a float suffix).
  EXPECT_EQ(component::TextToBinary(std::string("object L: TTestLabel\n  Left = 12\0\nend\n", 38)),
            component::TextToBinary("object L: TTestLabel\n  Left = 12 \nend\n"));
}

TEST_F(ComponentStreaming, ParserErrorsAreReadErrors) {
  // Each entry breaks one rule: among them an open string, a digit that is not hex, an odd number
  // of hex digits, a wrong first word, a missing value, an item without its end and an unclosed
  // list. The integer has twenty digits, more than 64 bits can hold.
  const char* bad[] = {
      "object",
      "object F: TTestForm\n  Caption = 'offen\nend\n",
      "object F: TTestForm\n  Blob = {0G}\nend\n",
      "object F: TTestForm\n  Blob = {012}\nend\n",
      "thing F: TTestForm\nend\n",
      "object F: TTestForm\n  Left = \nend\n",
      "object F: TTestForm\n  Left = 99999999999999999999\nend\n",
      "object F: TTestForm\n  Caption = #\nend\n",
      "object F: TTestForm\n  Items = <\n    item\n  >\nend\n",
      "object F: TTestForm\n  X = (1 2\n",
  };
  for (const char* b : bad) EXPECT_THROW(component::TextToBinary(b), EParserError) << b;
}

TEST_F(ComponentStreaming, FloatText) {
  struct Case {
    double v;
    const char* text;
  };
  // At most fifteen digits are kept, the last one rounded, so 2/3 ends in 7. Plain notation covers
  // 1e14 and 0.0001; one power further out, at 1e15 and 0.00001, the exponent form begins.
  const Case cases[] = {{0, "0"},           {1, "1"},         {-1.5, "-1.5"},       {0.1, "0.1"},
                        {1e15, "1E15"},     {1e14, "100000000000000"}, {123456.789, "123456.789"},
                        {0.0001, "0.0001"}, {0.00001, "1E-5"}, {1.25e-7, "1.25E-7"}, {-2.5e300, "-2.5E300"},
                        {1.0 / 3, "0.333333333333333"}, {2.0 / 3, "0.666666666666667"}};
  for (const auto& c : cases) EXPECT_EQ(component::FloatToStreamText(c.v), c.text) << c.v;
}

// Every float the writer writes, in each float type and in a list, reads
// back: infinities and undefined values by name (also "-INF", which the
// parser once took for a broken number), the extremes as finite numbers.
// Read and written again, the text is the same.
TEST_F(ComponentStreaming, EveryFloatTheWriterWritesReadsBack) {
  using L = std::numeric_limits<double>;
  const double values[] = {0.5,          -2.5e-7,        1e21,          L::max(), L::lowest(), L::min(),
                           L::denorm_min(), -L::denorm_min(), L::infinity(), -L::infinity(), L::quiet_NaN()};
  // The value as read, against the value written: the same kind, and a
  // finite one within the fifteen digits the text keeps.
  const auto same = [](double written, double read) {
    // NaN is unequal even to itself, so it needs a check of its own.
    if (std::isnan(written)) return std::isnan(read);
    // Infinities are compared directly, because their difference would be NaN and fail any
    // tolerance.
    if (!std::isfinite(written)) return read == written;
    // Fifteen digits are off by at most 5e-15 of the value, within the 1e-14 allowed. The finite
    // check matters at the top: to fifteen digits the largest double rounds up to
    // 1.79769313486232E308, beyond its own range. For the smallest values the tolerance itself
    // becomes 0, so they have to match exactly.
    return std::isfinite(read) && std::fabs(read - written) <= std::fabs(written) * 1e-14;
  };
  // Each value on its own: one that fails does not hide the others.
  const auto roundTrip = [&same](double v) {
    SCOPED_TRACE(component::FloatToStreamText(v));
    auto f = component::MakeOwned<TTestForm>();
    f->SetName("F");
    auto* l = component::Create<TTestLabel>(f.get());
    l->SetName("L");
    l->SetParent(f.get());
    l->Ratio = v;
    l->Stamp = v;
    l->Scale = static_cast<float>(v);
    // The plain 1 behind the value shows that the parser finds where a name such as INF ends
    // inside a list.
    l->Values = {v, 1};
    const std::string text = WriteText(f.get());

    auto back = component::MakeOwned<TTestForm>();
    ASSERT_NO_THROW(ReadText(text, back.get())) << text;
    auto* r = DynamicCast<TTestLabel>(back->FindComponent("L"));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(same(v, r->Ratio)) << r->Ratio;
    EXPECT_TRUE(same(v, r->Stamp)) << r->Stamp;
    // The property holds a float, so the expected value is narrowed the same way before the
    // comparison.
    EXPECT_TRUE(same(static_cast<float>(v), r->Scale)) << r->Scale;
    ASSERT_EQ(r->Values.size(), 2u);
    EXPECT_TRUE(same(v, r->Values[0])) << r->Values[0];
    // Writing the tree read back has to give the same text, so repeated saving does not let the
    // numbers drift.
    EXPECT_EQ(WriteText(back.get()), text);
  };
  for (const double v : values) roundTrip(v);
}

}  // namespace

namespace {

TEST(ComponentClipboard, PastedComponentsBeforeAnUnknownClassStay) {
  RegisterTestClasses();
  auto binaryOf = [](const char* text) { return component::TextToBinary(Crlf(text)); };
  // Each component is a complete binary root with a signature of its own, set one after the other;
  // a zero byte in place of the next signature ends the list.
  std::string clip = binaryOf("object A: TTestTable\n  Active = True\nend\n") +
                     binaryOf("object B: TTestLabel\n  Caption = 'b'\nend\n") +
                     binaryOf("object C: TNoSuchClass\nend\n") + std::string(1, '\0');
  auto form = component::MakeOwned<TTestForm>();
  TMemoryStream in(clip);
  TReader reader(in);
  std::vector<std::string> pasted;
  // The form is both owner and parent. The callback runs for each component that was read, so it
  // has heard of A and B by the time C raises the error.
  EXPECT_THROW(reader.ReadComponents(form.get(), form.get(), [&](TComponent* c) { pasted.push_back(c->Name()); }),
               EClassNotFound);
  EXPECT_EQ(pasted, (std::vector<std::string>{"A", "B"}));
  auto* a = DynamicCast<TTestTable>(form->FindComponent("A"));
  ASSERT_NE(a, nullptr);
  // A was finished in the normal way in spite of the later error: Loaded ran once and the loading
  // flag is gone.
  EXPECT_EQ(a->LoadedCalls, 1);
  EXPECT_FALSE(a->IsLoading());
  EXPECT_EQ(DynamicCast<TTestLabel>(form->FindComponent("B"))->Parent(), form.get());

  // Without the bad one the list ends at the zero byte.
  std::string good = binaryOf("object D: TTestTable\nend\n") + std::string(1, '\0') + "rest";
  TMemoryStream in2(good);
  TReader reader2(in2);
  // The callback is optional, as the null passed here shows.
  reader2.ReadComponents(form.get(), form.get(), nullptr);
  EXPECT_NE(form->FindComponent("D"), nullptr);
  // The zero byte was consumed and the four bytes of "rest" were not, so a caller can go on
  // reading behind the list.
  EXPECT_EQ(in2.Remaining(), 4);
}

}  // namespace

namespace {

// Stores the number low byte first: 300 is 0x012C and becomes 2C 01 00 00.
std::string U32(std::uint32_t n) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return s;
}

// Value tags our writer does not produce (wide, UTF-8 and long strings, Int64)
// and a child position, as other writers of the format store them.
TEST(ComponentForeignTags, WideUtf8LongStringsAndChildPosition) {
  RegisterTestClasses();
  const std::string longText(300, 'x');
  // Names carry a length byte, split off as a literal of its own because letters such as the C of
  // Caption would extend the hex escape. Behind \xF2 comes the child position 5. The wide string
  // counts characters, so 3 stands for 6 bytes, while the UTF-8 string counts bytes. The three
  // zeros at the end close the label's properties, the label's children and the form's children.
  std::string data = std::string("TPF0") + "\x09" "TTestForm" "\x01" "F" + std::string(1, '\0') +
                     "\xF2\x02\x05" "\x0A" "TTestLabel" "\x01" "L" +
                     "\x07" "Caption" "\x12" + U32(3) + std::string("G\0\xAC\x20!\0", 6) +  // G, U+20AC, !
                     "\x04" "Hint" "\x14" + U32(2) + "\xC3\x84" +                              // UTF-8 "Ä"
                     "\x07" "Count64" "\x13" + std::string("\x00\xF2\x05\x2A\x01\x00\x00\x00", 8) +
                     "\x05" "Ratio" "\x0C" + U32(300) + longText +  // a long string where a float belongs
                     std::string(3, '\0');
  // Characters outside ASCII appear as numbers: 8364 is U+20AC and 196 is U+00C4. The long string
  // is cut into parts of 64, so 300 characters give four full parts and one of 44.
  EXPECT_EQ(component::BinaryToText(data),
            Crlf("object F: TTestForm\n  object L: TTestLabel [5]\n    Caption = 'G'#8364'!'\n    Hint = #196\n"
                 "    Count64 = 5000000000\n    Ratio = \n      '" + std::string(64, 'x') + "' +\n      '" +
                 std::string(64, 'x') + "' +\n      '" + std::string(64, 'x') + "' +\n      '" + std::string(64, 'x') +
                 "' +\n      '" + std::string(44, 'x') + "'\n  end\nend\n"));
  auto form = component::MakeOwned<TTestForm>();
  TMemoryStream in(data);
  TReader reader(in);
  std::vector<std::string> errors;
  reader.OnError = [&](TReader&, const std::string& m, bool& handled) {
    errors.push_back(m);
    handled = true;
  };
  reader.ReadRootComponent(form.get());
  auto* l = DynamicCast<TTestLabel>(form->FindComponent("L"));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Caption, "G\x80!");  // the euro sign is 0x80 in cp1252
  // The two UTF-8 bytes C3 84 become the single cp1252 byte C4, since strings in the tree use that
  // code page.
  EXPECT_EQ(l->Hint(), "\xC4");
  EXPECT_EQ(l->Count64, 5000000000LL);
  EXPECT_EQ(errors.size(), 1u);  // the string for Ratio
}

TEST(ComponentForeignTags, InheritedObjectsAreReadIntoTheExistingComponent) {
  RegisterTestClasses();
  auto form = component::MakeOwned<TTestForm>();
  auto* existing = component::Create<TTestLabel>(form.get());
  existing->SetName("L");
  const std::string text = Crlf("inherited F: TTestForm\n  inherited L: TTestLabel\n    Caption = 'neu'\n  end\nend\n");
  EXPECT_EQ(component::BinaryToText(component::TextToBinary(text)), text);
  TMemoryStream in(component::TextToBinary(text));
  component::ReadComponentFromStream(in, form.get());
  // The count stays at one: the stream filled the label that was there and did not add a second
  // one of the same name.
  EXPECT_EQ(form->ComponentCount(), 1);
  EXPECT_EQ(existing->Caption, "neu");
}

// Two stored definitions; notes what the filer says it wants while they are
// defined and while the first one is read.
class TAskingPersistent : public TPersistent {
  TV_CLASS(TAskingPersistent)
public:
  // Each entry is the name asked for with a plus or minus for the answer; the tests compare the
  // whole sequence, so the order of the calls counts too.
  std::vector<std::string> Asked;
  int Alpha = 0, Beta = 0;
  void DefineProperties(TFiler& filer) override {
    // Beside the two real names it asks for another spelling of the first and for a mere beginning
    // of it, which must not count as a match.
    for (const char* name : {"Alpha", "alpha", "Beta", "Alph"})
      Asked.push_back(std::string(name) + (filer.Wants(name) ? "+" : "-"));
    filer.DefineProperty(
        "Alpha",
        [this](TReader& r) {
          Alpha = r.ReadInteger();
          // Asked after the value was taken from the stream, so the answer shows whether the
          // reader still wants a definition it has just read.
          Asked.push_back(std::string("Alpha while read") + (r.Wants("Alpha") ? "+" : "-"));
        },
        [this](TWriter& w) { w.WriteInteger(Alpha); }, true);
    filer.DefineProperty(
        "Beta", [this](TReader& r) { Beta = r.ReadInteger(); }, [this](TWriter& w) { w.WriteInteger(Beta); }, true);
  }
};

const TClassInfo& TAskingPersistent::StaticClass() {
  // A function-local static is built once on first use, also when several threads ask, and its
  // address then stays the same.
  static const TClassInfo info =
      component::ClassBuilder<TAskingPersistent>("TAskingPersistent", &TPersistent::StaticClass()).Build();
  return info;
}

// A writer wants every definition; a reader only the one it reads, in any
// case, and not once it was read.
TEST(FilerWants, AReaderWantsOnlyTheDefinitionItReads) {
  TAskingPersistent source;
  source.Alpha = 7;
  source.Beta = 9;
  TMemoryStream stream;
  {
    TWriter writer(stream);
    writer.WriteProperties(&source);
    writer.WriteListEnd();
  }
  // The writer answers yes even for "Alph", a name that is never defined, since it does not know
  // in advance what will follow.
  EXPECT_EQ(source.Asked, (std::vector<std::string>{"Alpha+", "alpha+", "Beta+", "Alph+"}));

  TAskingPersistent target;
  stream.SetPosition(0);
  TReader reader(stream);
  // Reads a single property. DefineProperties runs for it in full, but only the definition with
  // the stored name has its read function called.
  reader.ReadProperty(&target);
  EXPECT_EQ(target.Alpha, 7);
  // Beta was offered in the same pass and stays 0, because its value is still waiting in the
  // stream.
  EXPECT_EQ(target.Beta, 0);
  EXPECT_EQ(target.Asked, (std::vector<std::string>{"Alpha+", "alpha+", "Beta-", "Alph-", "Alpha while read-"}));
  // Cleared so that the second comparison shows only the questions asked while Beta is read.
  target.Asked.clear();
  reader.ReadProperty(&target);
  EXPECT_EQ(target.Beta, 9);
  // The answers have turned round: the reader now stands at Beta. Alpha's read function did not
  // run again, or its note would be at the end.
  EXPECT_EQ(target.Asked, (std::vector<std::string>{"Alpha-", "alpha-", "Beta+", "Alph-"}));
}

}  // namespace
