// Damaged definitions load what is readable or fail with a read error:
// a garbled data module, unknown properties and values, a bad group number,
// a missing file, random truncations and flipped bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <random>

#include "tests/designer/support/designer_host.h"
#include "tests/designer/support/designer_environment.h"
#include "platform/component/converters.h"
#include "platform/data/data_source.h"
#include "report/br_bands.h"
#include "tests/support/answer_in_child.h"

namespace {

using designertest::THost;

std::string SavedDefinition() {
  THost h;
  TRuntimeDatamodule* module = h.editor->DatamoduleAt(0);
  auto* query = component::Create<TQuery>(module);
  query->SetName("Query1");
  auto* detail = h.Band<TBRBand>("Detail");
  auto* text = h.Element<TBRDBText>(detail, "DBText1", 10, 10);
  text->SetDataSet(query);
  text->SetDataField("Name");
  h.Element<TBRLabel>(detail, "Label1", 10, 100)->SetCaption("Kunde");
  h.editor->Addons()->SetIntValue(text, "GroupID", 3);
  h.editor->Header()->ReportTitle = "Kaputt";
  return h.Save();
}

// The text between the n-th root's first line and the next root.
std::pair<std::size_t, std::size_t> Root(const std::string& text, int n) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) start = text.find("\r\nobject ", start) + 2;
  std::size_t end = text.find("\r\nobject ", start);
  return {start, end == std::string::npos ? text.size() : end + 2};
}

TEST(DefinitionDamage, AGarbledDataModuleLeavesTheFormAndItsElementsUnbound) {
  const std::string saved = SavedDefinition();
  const auto [start, end] = Root(saved, 1);
  // Text: the module's lines broken, its closing end still at the line start.
  std::string garbled = saved;
  garbled.replace(start, end - start, "object RuntimeDatamodule: TRuntimeDatamodule\r\n  ( ( = #\r\n  object\r\nend\r\n");
  // Binary: the module as a resource whose data is damaged after the header.
  TMemoryStream moduleText(saved.substr(start, end - start)), resource;
  ObjectTextToResource(moduleText, resource);
  std::string binaryModule = resource.DataString();
  for (std::size_t i = binaryModule.size() / 2; i < binaryModule.size(); i += 3) binaryModule[i] = '\x07';
  const std::string binary = saved.substr(0, start) + binaryModule + saved.substr(end);
  for (const std::string& damaged : {garbled, binary}) {
    THost h;
    ASSERT_NO_THROW(h.Load(damaged));
    EXPECT_EQ(h.editor->Header()->ReportTitle, "Kaputt");
    auto* text = dynamic_cast<TBRDBText*>(h.form->FindComponent("DBText1"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->DataSet(), nullptr);
    EXPECT_EQ(static_cast<TBRLabel*>(h.form->FindComponent("Label1"))->Caption(), "Kunde");
    EXPECT_EQ(h.editor->Addons()->GetIntValue(text, "GroupID"), 3);
  }
}

TEST(DefinitionDamage, UnknownPropertiesAndValuesAreSkipped) {
  std::string text = SavedDefinition();
  const std::size_t label = text.find("object Label1: TBRLabel\r\n");
  ASSERT_NE(label, std::string::npos);
  text.insert(label + 25, "      Bogus = 12\r\n      Alignment = taNowhere\r\n      Frame.Nothing = True\r\n");
  const std::size_t group = text.find("'GroupID=3'");
  text.replace(group, 11, "'GroupID=drei'");
  THost h;
  ASSERT_NO_THROW(h.Load(text));
  auto* l = dynamic_cast<TBRLabel*>(h.form->FindComponent("Label1"));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Caption(), "Kunde");
  EXPECT_EQ(l->Alignment(), TAlignment::taLeftJustify);
  // A group number that is no number: no group, and selecting does not fail.
  TControl* dbText = static_cast<TControl*>(h.form->FindComponent("DBText1"));
  EXPECT_EQ(h.editor->Addons()->GetIntValue(dbText, "GroupID"), 0);
  EXPECT_NO_THROW(h.editor->SelectComponent(dbText));
  EXPECT_EQ(h.editor->SelectedCount(), 1);
  EXPECT_EQ(h.editor->GroupCounter, 0);
}

TEST(DefinitionDamage, AMissingFileOrADamagedHeaderOrFormFails) {
  const std::string saved = SavedDefinition();
  THost h;
  const std::string path = designertest::TempDir() + "/definition.br2";
  {
    TMemoryStream s(saved);
    s.SaveToFile(path);
  }
  h.editor->LoadReportFile(path);
  EXPECT_EQ(h.editor->FileName(), path);
  EXPECT_EQ(h.editor->LoadingFileName(), "");
  EXPECT_THROW(h.editor->LoadReportFile(designertest::TempDir() + "/nothing.br2"), EFOpenError);
  EXPECT_EQ(h.editor->FileName(), path);
  EXPECT_EQ(h.editor->LoadingFileName(), "");
  // The header and the form are not optional.
  const auto header = Root(saved, 0);
  EXPECT_THROW(h.Load("object ( Header\r\nend\r\n" + saved.substr(header.second)), EReadError);
  const auto form = Root(saved, 2);
  EXPECT_THROW(h.Load(saved.substr(0, form.first) + "object DesignReport: TBandRep\r\n  Left = (\r\n"), EReadError);
  // Without a root control there is nothing to read into and nothing to clear.
  THost bare;
  bare.editor->SetParentControl(nullptr);
  EXPECT_NO_THROW(bare.editor->ClearReportControls());
  TMemoryStream s(saved.substr(Root(saved, 2).first));
  EXPECT_THROW(bare.editor->ReadFormStream(s), EReadError);
}

// A report file that is a pipe without a writer, or beyond the largest
// definition read, is refused at once naming the file and why; the report
// loaded before stays.
TEST(DefinitionDamage, AReportFileThatIsAPipeOrTooLargeIsRefused) {
  THost h;
  const std::string path = designertest::TempDir() + "/definition.br2";
  {
    TMemoryStream s(SavedDefinition());
    s.SaveToFile(path);
  }
  h.editor->LoadReportFile(path);
  const std::string pipe = designertest::TempDir() + "/pipe.br2";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string big = designertest::TempDir() + "/big.br2";
  std::filesystem::copy_file(path, big);
  std::filesystem::resize_file(big, (std::uintmax_t{256} << 20) + 1);  // sparse
  const std::pair<std::string, std::string> cases[] = {
      {pipe, "Der Pfad bezeichnet eine Pipe, keine gew\xF6hnliche Datei."},
      {big, "Die Datei ist mit 268435457 Bytes gr\xF6\xDF" "er als die erlaubten 268435456 Bytes."},
  };
  for (const auto& [file, reason] : cases) {
    const std::optional<std::string> answer = testsupport::AnswerInChild(30, [&, &file = file] {
      std::string outcome = "loaded";
      try {
        h.editor->LoadReportFile(file);
      } catch (const EFOpenError& e) {
        outcome = e.what();
      }
      return h.editor->FileName() == path ? outcome : outcome + " (file name changed)";
    });
    ASSERT_TRUE(answer.has_value()) << file << ": the load did not end";
    EXPECT_EQ(*answer, "Datei " + file + " kann nicht gelesen werden. " + reason);
  }
  std::filesystem::remove(pipe);
  std::filesystem::remove(big);
}

TEST(DefinitionDamage, TruncatedAndFlippedDefinitionsNeverCrash) {
  const std::string saved = SavedDefinition();
  // One binary root among the text ones, so that both forms are damaged.
  const auto module = Root(saved, 1);
  TMemoryStream moduleText(saved.substr(module.first, module.second - module.first)), resource;
  ObjectTextToResource(moduleText, resource);
  const std::string mixed = saved.substr(0, module.first) + resource.DataString() + saved.substr(module.second);
  std::mt19937 random(20260314);
  THost h;
  int loaded = 0, failed = 0;
  for (int round = 0; round < 160; ++round) {
    std::string damaged = round % 2 ? mixed : saved;
    if (round % 4 < 2) {
      damaged.resize(random() % damaged.size());
    } else {
      for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
        damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
    }
    try {
      h.Load(damaged);
      ++loaded;
    } catch (const EReadError&) {
      ++failed;
    }
    // Whatever happened, the host stays usable.
    EXPECT_EQ(h.editor->DatamoduleCount(), 1);
    EXPECT_EQ(h.editor->ParentControl(), h.report);
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
  h.Load(saved);
  EXPECT_NE(h.form->FindComponent("DBText1"), nullptr);
}

}  // namespace
