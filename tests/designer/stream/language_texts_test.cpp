// The language file: its reader's rules and the texts it gives a model form.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "designer/stream/language_ini_file.h"
#include "designer/stream/runtime_loader.h"
#include "designer/stream/runtime_messages.h"
#include "platform/component/control.h"
#include "platform/files.h"
#include "report/band_rep.h"
#include "report/br_bands.h"
#include "report/br_text_controls.h"
#include "tests/designer/support/designer_environment.h"
#include "tests/designer/support/shown_messages.h"
#include "tests/support/answer_in_child.h"

namespace {

TEST(LanguageTexts, TheReaderKeepsBlanksDropsQuotesAndTakesFirstOccurrences) {
  TSpeedyIniFile ini;
  ini.LoadFromText(
      "Key=before any section\r\n"
      "[Form1]\r\n"
      "Label1.Caption=\"Name\"\r\n"
      "label1.caption=second\r\n"
      " Spaced = x \r\n"
      "Single='in quotes'\r\n"
      "Half=\"open\r\n"
      "OneQuote=\"\r\n"
      "NoEquals\r\n"
      "\r\n"
      "[FORM2]\n"
      "A=1\n"
      "[form1]\r\n"
      "Late=dropped\r\n");
  EXPECT_EQ(ini.ReadString("form1", "LABEL1.CAPTION"), "Name");
  EXPECT_EQ(ini.ReadString("Form1", "Spaced"), "");
  EXPECT_EQ(ini.ReadString("Form1", " Spaced "), " x ");
  EXPECT_EQ(ini.ReadString("Form1", "Single"), "in quotes");
  EXPECT_EQ(ini.ReadString("Form1", "Half"), "\"open");
  EXPECT_EQ(ini.ReadString("Form1", "OneQuote"), "\"");
  EXPECT_EQ(ini.ReadString("Form1", "NoEquals", "def"), "");
  EXPECT_EQ(ini.ReadString("Form2", "a"), "1");
  EXPECT_EQ(ini.ReadString("Form1", "Late", "def"), "def");
  EXPECT_EQ(ini.ReadString("Form1", "Key", "def"), "def");
  EXPECT_TRUE(ini.SectionExists("FORM2"));
  EXPECT_FALSE(ini.SectionExists("Form3"));
}

// A model form with a memo-like label, a band with items and a loader with
// its messages.
class LanguageForm : public ::testing::Test {
protected:
  void SetUp() override {
    form->SetName("TestForm");
    form->SetCaption("Original");
    label->SetName("Label1");
    label->SetCaption("Name");
    label->SetHint("Tip");
    memo->SetName("Memo1");
    memo->Lines().SetText("eins\r\nzwei\r\ndrei\r\n");
    strings->SetName("Strings1");
    strings->Items().SetText("a\r\nb\r\n");
    loader->SetName("Loader1");
    loader->RuntimeMessages()->SetText("RenameError=Umbenennen fehlgeschlagen\r\nNoData=Keine Daten\r\n");
  }
  void TearDown() override {
    LanguageFileName.clear();
    FreeLanguageIniCache();
  }
  std::string WriteLanguageFile(const std::string& text, const std::string& name = "lang.ini") {
    const std::string path = designertest::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  component::Owned<TForm> form = component::MakeOwned<TForm>();
  TBRLabel* label = component::Create<TBRLabel>(form.get());
  TBRMemo* memo = component::Create<TBRMemo>(form.get());
  TBRStringsBand* strings = component::Create<TBRStringsBand>(form.get());
  TRuntimeComponentLoader* loader = component::Create<TRuntimeComponentLoader>(form.get());
};

TEST_F(LanguageForm, ASectionTranslatesTheFormAndItsComponents) {
  LanguageFileName = WriteLanguageFile(
      "[TestForm]\r\n"
      "TestForm.Caption=Translated\r\n"
      "Label1.Caption='Name:'\r\n"
      "Label1.Hint=\r\n"
      "Memo1.Item1=one\r\n"
      "Memo1.Item2=two\r\n"
      "Strings1.Item2=B\r\n"
      "Loader1.Item2=NoData=No data\r\n");
  LoadFormLanguage(form.get());
  EXPECT_EQ(form->Caption(), "Translated");
  EXPECT_EQ(label->Caption(), "Name:");
  EXPECT_EQ(label->Hint(), "Tip");  // an empty value changes nothing
  EXPECT_EQ(memo->Lines().Text(), "one\r\ntwo\r\n");  // the translation's length
  EXPECT_EQ(strings->Items().Text(), "a\r\nB\r\n");
  EXPECT_EQ(loader->RuntimeMessages()->Values("NoData"), "No data");
  EXPECT_EQ(loader->RuntimeMessages()->Values("RenameError"), "Umbenennen fehlgeschlagen");
  // Another section by name.
  LanguageFileName = WriteLanguageFile("[Other]\r\nTestForm.Caption=Anders\r\nOther.Caption=Nein\r\n", "other.ini");
  LoadFormLanguage(form.get(), "Other");
  EXPECT_EQ(form->Caption(), "Nein");  // the section's name is the form name of its keys
  TLanguageIniFile applier(nullptr);
  applier.SetFormName("Other");
  TSpeedyIniFile ini;
  ini.LoadFromText("[Other]\r\nOther.Caption=Ja\r\n");
  TComponentLanguageTarget target(form.get());
  applier.Apply(ini, target);
  EXPECT_EQ(form->Caption(), "Ja");
}

TEST_F(LanguageForm, AMissingFileIsReportedAtEveryAttempt) {
  std::vector<std::string> shown;
  ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
    shown.push_back(text.Cp1252());
    return static_cast<int>(mrOk);
  });
  LoadFormLanguage(form.get());  // no language file: nothing at all
  EXPECT_TRUE(shown.empty());
  LanguageFileName = designertest::TempDir() + "/missing.ini";
  LoadFormLanguage(form.get());
  LoadFormLanguage(form.get());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "File " + LanguageFileName + " not found!");
  EXPECT_EQ(form->Caption(), "Original");
  // The file read once serves every form until the name changes.
  LanguageFileName = WriteLanguageFile("[TestForm]\r\nTestForm.Caption=Eins\r\n");
  LoadFormLanguage(form.get());
  EXPECT_EQ(form->Caption(), "Eins");
  WriteLanguageFile("[TestForm]\r\nTestForm.Caption=Zwei\r\n");
  LoadFormLanguage(form.get());
  EXPECT_EQ(form->Caption(), "Eins");
  ASSERT_NE(LanguageIniCache(), nullptr);
  // Without a form name there is nothing to apply.
  TLanguageIniFile unnamed(nullptr);
  TComponentLanguageTarget target(form.get());
  unnamed.Apply(*LanguageIniCache(), target);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2], "Property \"FormName\" not set!");
}

// A language file that never ends (a device, a pipe without a writer), a
// folder, a file far too large for one and a link that cannot be opened:
// said with the file and the reason, the form left as it is, and no wait. Each runs in a child that
// may take 10 s, so that a reader that waits fails the test.
TEST_F(LanguageForm, AFileThatIsNoLanguageFileIsSaidWithoutWaiting) {
  const std::string folder = designertest::TempDir() + "/refused-language";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/folder.lng");
  ASSERT_EQ(::mkfifo((folder + "/pipe.lng").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", folder + "/zero.lng");
  std::ofstream(folder + "/huge.lng", std::ios::binary).close();
  std::filesystem::resize_file(folder + "/huge.lng", kMaxLanguageFileSize + 1);
  std::filesystem::create_symlink("loop.lng", folder + "/loop.lng");
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"/dev/zero", "ein Ger\xE4t"},
      {folder + "/zero.lng", "ein Ger\xE4t"},
      {folder + "/pipe.lng", "eine Pipe"},
      {folder + "/folder.lng", "einen Ordner"},
      {folder + "/huge.lng", "mit " + std::to_string(kMaxLanguageFileSize + 1) + " Bytes gr\xF6\xDF" "er"},
      // There, but not to be opened: the system's reason, not "not found".
      {folder + "/loop.lng", platform::SystemErrorReason(ELOOP)},
  };
  for (const Case& c : cases) {
    const auto shown = testsupport::AnswerInChild(10, [&] {
      LanguageFileName = c.path;
      std::string texts;
      for (const std::string& text : designertest::MessagesShownBy([&] { LoadFormLanguage(form.get()); }))
        texts += text + "\n";
      return texts + "caption " + form->Caption();
    });
    ASSERT_TRUE(shown.has_value()) << c.path << ": reading the language file did not end";
    EXPECT_TRUE(shown->starts_with("Die Sprachdatei " + c.path + " kann nicht gelesen werden: ")) << *shown;
    EXPECT_NE(shown->find(c.reason), std::string::npos) << *shown;
    EXPECT_NE(shown->find("Languagefile in BRDESIGN.INI"), std::string::npos) << *shown;
    EXPECT_TRUE(shown->ends_with(".\ncaption Original")) << *shown;  // one message, nothing applied
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
