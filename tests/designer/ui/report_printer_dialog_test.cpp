// The host components: their stored form (older Booleans read into the
// sets and never written), the file extension and preview size rules,
// PAGECOUNT with and without automatic preparing, the messages of missing
// and damaged files, the printer setup and the designer window's factory.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/surface/runtime_editor.h"
#include "designer/engine/designer_settings_file.h"
#include "designer/data/gdf_table_interface.h"
#include "designer/files/legacy_report_reader.h"
#include "designer/data/database_settings.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/report_designer_dialog.h"
#include "designer/ui/report_printer_dialog.h"
#include "platform/component/class_registry.h"
#include "report/function_library.h"
#include "report/ui/br_print_dialog.h"
#include "platform/data/data_source.h"
#include "report/ui/br_preview.h"
#include "tests/database/dataset/support/tlk_import.h"
#include "tests/database/support/system_folder.h"
#include "tests/platform/component/text_form.h"
#include "tests/designer/files/legacy_file_builder.h"
#include "tests/designer/support/shown_messages.h"
#include "ui_environment.h"

namespace {

// Exercises the two host dialogs through their public calls and checks what they store, report,
// print and show. HostDialogs covers what needs no database: text form, defaults, messages,
// printer setup and the calls made on a designer window. HostPrinting first writes a real
// definition over an imported table, then has the printer dialog print or preview it and reads the
// PDF or the picture back. User dialogs are replaced by runners, factories and message collectors.
// Several of these hooks are global, so a case that swaps one has to put the old one back before
// its locals die.
class HostDialogs : public ::testing::Test {
protected:
  // Reading a text form creates objects by class name, so both dialog classes are registered
  // before a case runs. The settings file name points into the temporary directory, which keeps a
  // settings file elsewhere from changing the results.
  void SetUp() override {
    RegisterClasses({&TReportDesignerDialog::StaticClass(), &TReportPrinterDialog::StaticClass()});
    SetDesignerSettingsFileName(designeruitest::TempDir() + "/NO_BRDESIGN.INI");
    owner = component::MakeOwned<TForm>();
    owner->SetName("HostForm");
  }

  // Owner for the components a case creates. As a fixture member it outlives the locals of the
  // test body, so a dialog on the stack is destroyed before its owner.
  component::Owned<TForm> owner;
};

// Sets values, writes the text form, reads it into a second dialog and compares. Then an older
// form is read and written again, to show that its single Booleans are understood but do not come
// back.
TEST_F(HostDialogs, StoredFormRoundTripsAndOlderBooleansFillTheSets) {
  auto* d = component::Create<TReportDesignerDialog>(owner.get());
  d->SetName("Designer1");
  d->UserSettings = TBRDUserSettings{TBRDUserSetting::AllowDatasetEdit, TBRDUserSetting::AllowScriptEdit};
  d->EditorSettings = TBRDEditorSettings{TBRDEditorSetting::UndoEnabled};
  d->DefaultSaveDir = "/reports";
  // Given without a dot on purpose: the setter adds it, and the stored line below has to read
  // '.REP'.
  d->SetDefaultFileExtension("REP");
  d->FieldDisplayLabels()->Add("CallFrom=Anrufer");
  d->PrintIfEmpty = false;
  d->UsePrinterSettings = true;
  d->PrinterSettings()->Copies = 3;
  d->PrinterSettings()->PrintOffsetVerticalMM = 2.5;
  d->SetPreviewWidth(640);
  const std::string text = componenttest::TextForm(d);
  for (const char* line : {"UserSettings = [AllowDatasetEdit, AllowScriptEdit]", "EditorSettings = [UndoEnabled]",
                           "DefaultFileExtension = '.REP'", "PrintIfEmpty = False", "UsePrinterSettings = True",
                           "PreviewWidth = 640", "'CallFrom=Anrufer'"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // The object read back has no owner, so back holds it and b is only a typed view of it.
  auto back = componenttest::FromTextForm(text);
  auto* b = dynamic_cast<TReportDesignerDialog*>(back.get());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->UserSettings, d->UserSettings);
  EXPECT_EQ(b->EditorSettings, d->EditorSettings);
  EXPECT_EQ(b->DefaultFileExtension(), ".REP");
  EXPECT_EQ(b->PrinterSettings()->Copies, 3);
  EXPECT_DOUBLE_EQ(b->PrinterSettings()->PrintOffsetVerticalMM, 2.5);
  // Writing the copy again must give the same text, which also covers the properties that are not
  // compared one by one above.
  EXPECT_EQ(componenttest::TextForm(b), text);

  // An older host's form: single Booleans, read into the sets, never written.
  const std::string older =
      "object Designer2: TReportDesignerDialog\r\n"
      "  UserSettings = []\r\n  EditorSettings = []\r\n"
      "  AllowSQLEdit = True\r\n  QueriesOnlyInExpert = False\r\n  AllowBlockEdit = True\r\n"
      "  UndoEnabled = True\r\n  ShowDatafieldListbox = True\r\n  SaveImagesInReportFile = True\r\n"
      "  DefaultDatabaseOnly = True\r\n  DefaultDatabaseName = 'Main'\r\n  PreviewWidth = 0\r\nend\r\n";
  // Both sets are stored empty, so every member found afterwards comes from a single Boolean.
  // AllowSQLEdit = True adds its member, while QueriesOnlyInExpert = False adds none. The names
  // without a counterpart in the expected sets must still be read without an error.
  auto old = componenttest::FromTextForm(older);
  auto* o = dynamic_cast<TReportDesignerDialog*>(old.get());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->UserSettings, (TBRDUserSettings{TBRDUserSetting::AllowSQLEdit, TBRDUserSetting::AllowBlockEdit}));
  EXPECT_EQ(o->EditorSettings,
            (TBRDEditorSettings{TBRDEditorSetting::UndoEnabled, TBRDEditorSetting::ShowDatafieldListbox}));
  // The stored width of 0 passes through the same rule as the setter and turns into 500.
  EXPECT_EQ(o->PreviewWidth(), 500);
  const std::string rewritten = componenttest::TextForm(o);
  // The first three names are searched with " =" because they still appear as members inside the
  // set brackets. "UserSettings = [AllowSQLEdit, ...]" is right, a line "AllowSQLEdit = True" is
  // not.
  for (const char* gone : {"AllowSQLEdit =", "AllowBlockEdit =", "UndoEnabled =", "SaveImagesInReportFile",
                           "DefaultDatabaseOnly", "DefaultDatabaseName"})
    EXPECT_EQ(rewritten.find(gone), std::string::npos) << gone << "\n" << rewritten;
}

// Runs the same checks on both classes that publish SQLSettings: position among the properties,
// ownership, protection against assignment, and storing of hand-made and preset delimiters.
TEST_F(HostDialogs, SqlSettingsOfTheEngineAndTheDesignerDialogAreStoredWithTheForm) {
  // The fixture registers only the dialogs. The engine has to be known too before its text form
  // can be read back.
  RegisterClasses({&TBRepDesigner::StaticClass()});
  struct Owner {
    const char* what;
    std::function<TComponent*(TComponent*)> make;
    const char* before;  // the property the settings follow, "" when they come first
  };
  const Owner owners[] = {
      {"engine", [](TComponent* o) { return component::Create<TBRepDesigner>(o); }, ""},
      {"dialog", [](TComponent* o) { return component::Create<TReportDesignerDialog>(o); }, "EditorSettings"},
  };
  for (const Owner& row : owners) {
    SCOPED_TRACE(row.what);
    TComponent* host = row.make(owner.get());
    host->SetName(std::string("Host") + row.what);
    // Published among the class's own properties, in their place.
    const auto& own = host->ClassType().OwnProps();
    // Gives the position of a property in the class's own list, or the list's size when the name
    // is not there. That is why the position is first asserted to be below the size.
    const auto at = [&](const std::string& name) {
      return std::find_if(own.begin(), own.end(), [&](const TPropInfo& p) { return p.Name == name; }) - own.begin();
    };
    ASSERT_LT(at("SQLSettings"), static_cast<std::ptrdiff_t>(own.size()));
    // An empty before means first place, so 0 is expected. Otherwise the place right after the
    // named property is expected, for the dialog directly behind EditorSettings.
    EXPECT_EQ(at("SQLSettings"), *row.before ? at(row.before) + 1 : 0);
    auto* settings = dynamic_cast<TBRDatabaseSettings*>(GetObjectPropByName(host, "SQLSettings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetOwner(), host);
    // Assigning a whole object changes nothing.
    TBRDatabaseSettings other;
    other.SetDelimiterType(delAccess);
    // The host must neither take over the pointer nor copy the contents. other is a local of this
    // loop pass, so a host that kept its address would be left with a dangling pointer.
    SetObjectPropByName(host, "SQLSettings", &other);
    EXPECT_EQ(GetObjectPropByName(host, "SQLSettings"), settings);
    EXPECT_EQ(settings->DelimiterType(), delCustom);
    EXPECT_EQ(settings->SQLWildcard(), "");
    // Stored with the form and read back.
    settings->SetDelimiterType(delOracle);
    // Changing one value by hand after choosing the Oracle preset makes the type delCustom, while
    // the preset's delimiters stay. The stored text therefore shows delCustom together with the
    // double quote and the new wildcard.
    settings->SetSQLWildcard("?");
    const std::string text = componenttest::TextForm(host);
    for (const char* line : {"SQLSettings.DelimiterType = delCustom", "SQLSettings.SQLFieldDelimiterLeft = '\"'",
                             "SQLSettings.SQLWildcard = '?'"})
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    auto back = componenttest::FromTextForm(text);
    ASSERT_NE(back, nullptr);
    auto* read = dynamic_cast<TBRDatabaseSettings*>(GetObjectPropByName(back.get(), "SQLSettings"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->DelimiterType(), delCustom);
    EXPECT_EQ(read->SQLFieldDelimiterLeft(), "\"");
    EXPECT_EQ(read->SQLStringDelimiterLeft(), "'");
    EXPECT_EQ(read->SQLWildcard(), "?");
    // A stored preset stays one.
    settings->SetDelimiterType(delInterbase);
    // Nothing is changed after the preset this time. Reading the stored values back must not count
    // as a change by hand, or the type would come back as delCustom.
    auto preset = componenttest::FromTextForm(componenttest::TextForm(host));
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(static_cast<TBRDatabaseSettings*>(GetObjectPropByName(preset.get(), "SQLSettings"))->DelimiterType(),
              delInterbase);
  }
}

// Pins the defaults and the setters that correct their input instead of refusing it.
TEST_F(HostDialogs, DefaultFileExtensionAndPreviewSize) {
  TReportDesignerDialog d(owner.get());
  EXPECT_EQ(d.DefaultFileExtension(), ".BR2");
  EXPECT_EQ(d.DefaultFileFilter, "Reports|*.BR2");
  EXPECT_EQ(d.Version(), "1.59.0");
  // Each pair is input and result. A leading star is dropped ("*.rep" gives ".rep"), a missing dot
  // is added ("BR2" gives ".BR2"), empty input ends as ".BR2", and what follows the dot is cut to
  // ten characters, so "*abcdefghijklmn" ends at the j.
  const std::pair<const char*, const char*> cases[] = {
      {"*.rep", ".rep"}, {"BR2", ".BR2"}, {"", ".BR2"}, {".x", ".x"}, {"*abcdefghijklmn", ".abcdefghij"}};
  for (const auto& [in, out] : cases) {
    // Each case starts from the same extension, so the result of one does not carry over into the
    // next.
    d.SetDefaultFileExtension(".BR2");
    d.SetDefaultFileExtension(in);
    EXPECT_EQ(d.DefaultFileExtension(), out) << in;
  }
  // Zero and negative sizes are both replaced by 500.
  d.SetPreviewWidth(0);
  d.SetPreviewHeight(-3);
  EXPECT_EQ(d.PreviewWidth(), 500);
  EXPECT_EQ(d.PreviewHeight(), 500);
  // The version can be set, as a stored form would do, but the value is ignored and the built-in
  // one stays.
  d.SetVersion("2.0");
  EXPECT_EQ(d.Version(), "1.59.0");
}

// Covers two ways of failing before anything is printed: a file that is not there and one that
// cannot be parsed. Each must return false and show exactly one message.
TEST_F(HostDialogs, MissingAndDamagedFilesAreReportedOnce) {
  TReportPrinterDialog d(owner.get());
  const std::string missing = designeruitest::TempDir() + "/missing.BR2";
  // Starts as true, so the false checked below can only come from the call.
  bool loaded = true;
  auto shown = designertest::MessagesShownBy([&] { loaded = d.PrintReportFile(missing); });
  EXPECT_FALSE(loaded);
  EXPECT_EQ(shown, std::vector<std::string>{"Reportdatei " + missing + " nicht gefunden!"});

  const std::string damaged = designeruitest::TempDir() + "/damaged.BR2";
  // The quote opened in Caption is never closed, which makes the parser fail although the file
  // exists. The temporary stream is closed at the end of this statement, so the bytes are on disk
  // before the preview reads them.
  std::ofstream(damaged, std::ios::binary) << "object Report: TForm\r\n  Caption = 'unterminated\r\n";
  shown = designertest::MessagesShownBy([&] { loaded = d.PreviewReportFile(damaged); });
  EXPECT_FALSE(loaded);
  // Only the number of messages is fixed here, not the wording of the parse error.
  ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? "" : shown[0]);
}

// Runs four combinations of label values against both kinds of host, because the designer and the
// printer dialog reach the reader through different loaders.
TEST_F(HostDialogs, AnOlderFileTakesTheLabelValuesTheHostSets) {
  // The file's settings record asks for the third label first and 7 labels.
  using namespace legacytest;
  // The bytes are built once. Each case wraps them in a stream of its own and so reads from the
  // start.
  const std::string file = TBytes().U16(1030).Raw(SettingsBlock(InchRecord(0), SettingsTail())).U16(256).U8(0).Data;
  // The host's two values, then the two the report must end up with. In {0, 12, 3, 12} the first
  // label comes from the record and the count from the host.
  struct TCase {
    int hostFirst, hostCount, first, count;
  };
  // Each value the host leaves at 0 is the record's.
  const TCase cases[] = {{0, 0, 3, 7}, {5, 0, 5, 7}, {0, 12, 3, 12}, {4, 9, 4, 9}};
  for (const bool designerHost : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(designerHost ? "designer" : "printer") + " dialog, host " +
                   std::to_string(c.hostFirst) + "/" + std::to_string(c.hostCount));
      // The form owns the report and the loader of this case. The host is declared later and is
      // destroyed first, while the loader still exists.
      auto form = component::MakeOwned<TForm>();
      auto* report = new TDesignBandReport(form.get());
      // The designer dialog derives from the printer dialog, so one pointer type serves both
      // hosts.
      component::Owned<TReportPrinterDialog> host;
      if (designerHost)
        host = component::MakeOwned<TReportDesignerDialog>();
      else
        host = component::MakeOwned<TReportPrinterDialog>();
      host->LabelSettings()->FirstLabel = c.hostFirst;
      host->LabelSettings()->LabelCount = c.hostCount;
      TRuntimeComponentLoader* loader = nullptr;
      // Each host gets the loader it works with: the designing engine or the print-only loader.
      // Report and host must both be connected before the file is read, since the reader takes the
      // label values through the loader.
      if (designerHost) {
        auto* engine = component::Create<TBRepDesigner>(form.get());
        engine->SetParentControl(report);
        engine->SetHostDialog(host.get(), host->PrinterSettings(), false);
        loader = engine;
      } else {
        auto* printLoader = component::Create<TBRDLoader>(form.get());
        printLoader->SetBReport(report);
        printLoader->SetHostDialog(host.get(), host->PrinterSettings(), false);
        loader = printLoader;
      }
      TMemoryStream s(file);
      ASSERT_TRUE(ReadLegacyReport(s, loader, report, form.get(), report, ""));
      EXPECT_EQ(report->LabelSettings().FirstLabel, c.first);
      EXPECT_EQ(report->LabelSettings().LabelCount, c.count);
    }
  }
}

// PAGECOUNT lives in the function library shared by the whole program, so switching it off must
// remove the entry and switching it on must bring it back.
TEST_F(HostDialogs, PageCountFollowsPrepareAutomatically) {
  TReportPrinterDialog d(owner.get());
  const std::string missing = designeruitest::TempDir() + "/none.BR2";
  d.PrepareAutomatically = true;
  // The file does not exist, so nothing is printed. The entry must follow the setting all the
  // same, which shows that it does not depend on a successful load. The wrapper collects the
  // message about the missing file.
  designertest::MessagesShownBy([&] { d.PrintReportFile(missing); });
  const int at = ReportFunctionLibrary().IndexOf("PAGECOUNT");
  ASSERT_GE(at, 0);
  EXPECT_EQ(ReportFunctionLibrary().GetEntry(at)->Description, "PAGECOUNT|Returns the total number of pages");
  d.PrepareAutomatically = false;
  designertest::MessagesShownBy([&] { d.PrintReportFile(missing); });
  // A negative index means the function is not in the library.
  EXPECT_LT(ReportFunctionLibrary().IndexOf("PAGECOUNT"), 0);
  d.PrepareAutomatically = true;
  designertest::MessagesShownBy([&] { d.PrintReportFile(missing); });
  EXPECT_GE(ReportFunctionLibrary().IndexOf("PAGECOUNT"), 0);
}

// Replaces the system's print dialog by a runner, first one that cancels and then one that
// accepts, and checks what reaches the host's settings.
TEST_F(HostDialogs, PrinterSetupCancelledOrAcceptedKeepsTheSettings) {
  TReportPrinterDialog d(owner.get());
  d.PrinterSettings()->Copies = 2;
  d.PrinterSettings()->Duplex = true;
  d.PrinterSettings()->PrintQuality = 7;
  int asked = 0;
  // A default result is not ok and so stands for Cancel. The runner in place before is kept, to be
  // restored at the end.
  TBRPrintDialogRunner old = SetPrintDialogRunner([&](const TBRPrintDialogRequest&) {
    ++asked;
    return TBRPrintDialogResult{};
  });
  EXPECT_FALSE(d.RunPrinterSetup());
  EXPECT_EQ(asked, 1);
  // On after the call although the dialog was cancelled, so the second run starts from the host's
  // settings.
  EXPECT_TRUE(d.UsePrinterSettings);
  EXPECT_EQ(d.PrinterSettings()->PrintQuality, 7);  // never copied

  // With UsePrinterSettings on, the dialog starts from the host's settings
  // and what it leaves comes back.
  d.PrinterSettings()->Copies = 4;
  int seenCopies = 0;
  // This runner notes the copies it is offered and answers with another number. The 4 must arrive
  // in the request, and the 5 must come back into the settings.
  SetPrintDialogRunner([&](const TBRPrintDialogRequest& request) {
    ++asked;
    seenCopies = request.copies;
    TBRPrintDialogResult r;
    r.ok = true;
    r.copies = 5;
    return r;
  });
  EXPECT_TRUE(d.RunPrinterSetup());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(seenCopies, 4);
  EXPECT_EQ(d.PrinterSettings()->Copies, 5);
  // The runner installed above refers to locals of this test, so it must be gone before they are.
  SetPrintDialogRunner(old);
}

// Copies filled settings into a report and back, and checks both the fields that travel and the
// four that must stay behind: MemoryLimit, PrintQuality, Collate and ColorOption.
TEST_F(HostDialogs, CopyingPrinterSettingsTakesExactlyTheirShare) {
  TBRDPrinterSettings s;
  s.PrinterIndex = 0;
  s.Copies = 3;
  s.Duplex = true;
  s.FirstPage = 2;
  s.LastPage = 5;
  s.OutputBin = static_cast<TBRBin>(2);
  s.PrintMetaFile = true;
  s.UseStandardprinter = true;
  s.UseCustomBinCode = true;
  s.CustomBinCode = 17;
  s.UseCustomPaperCode = true;
  s.CustomPaperCode = 9;
  s.ExtendedDuplex = 2;
  s.MemoryLimit = 1;
  s.PrintQuality = 2;
  s.Collate = 1;
  s.ColorOption = 1;
  s.Orientation = TBROrientation::poLandscape;
  TEBandRep report(nullptr);
  CopyPrinterSettingsToReport(s, report);
  const TBandRepPrinterSettings& r = report.PrinterSettings;
  EXPECT_EQ(r.PrinterIndex, 0);
  EXPECT_EQ(r.Copies, 3);
  EXPECT_TRUE(r.Duplex);
  EXPECT_EQ(r.FirstPage, 2);
  EXPECT_EQ(r.LastPage, 5);
  EXPECT_EQ(static_cast<int>(r.OutputBin), 2);
  EXPECT_TRUE(r.PrintMetaFile);
  EXPECT_TRUE(r.UseStandardprinter);
  EXPECT_TRUE(r.UseCustomBinCode);
  EXPECT_EQ(r.CustomBinCode, 17);
  EXPECT_TRUE(r.UseCustomPaperCode);
  EXPECT_EQ(r.CustomPaperCode, 9);
  EXPECT_EQ(r.ExtendedDuplex, 2);
  EXPECT_EQ(report.Page.Orientation(), TBROrientation::poLandscape);
  // A fresh object supplies the expected values for the fields that are not copied, so their
  // defaults are not repeated here as numbers.
  const TBandRepPrinterSettings untouched;
  EXPECT_EQ(r.MemoryLimit, untouched.MemoryLimit);
  EXPECT_EQ(r.PrintQuality, untouched.PrintQuality);
  EXPECT_EQ(r.Collate, untouched.Collate);
  EXPECT_EQ(r.ColorOption, untouched.ColorOption);
  TBRDPrinterSettings back;
  CopyPrinterSettingsFromReport(report, back);
  EXPECT_EQ(back.CustomBinCode, 17);
  EXPECT_EQ(back.Orientation, TBROrientation::poLandscape);
  // The 2 set in s was lost on the way to the report, so the way back can only deliver the
  // default.
  EXPECT_EQ(back.PrintQuality, untouched.PrintQuality);
}

// A designer window as the factory hands it out, recording what the host
// dialog asks of it.
class TRecordingDesignerForm : public IReportDesignerForm {
public:
  // Only a reference to the log is kept, because the test reads the entries after the window is
  // gone. The form itself is created under the owner that the dialog passes in.
  explicit TRecordingDesignerForm(TComponent* owner, std::vector<std::string>& log) : log_(log) {
    form_ = component::Create<TForm>(owner);
  }
  // Logs first and then frees the form, so "freed" marks the moment the dialog lets the window go.
  ~TRecordingDesignerForm() override {
    log_.push_back("freed");
    form_->Free();
  }
  TComponent* Form() const override { return form_; }
  // There is no engine and no report behind this window. The dialog has to get through its design
  // calls with both pointers null.
  TRuntimeComponentLoader* Engine() const override { return nullptr; }
  TDesignBandReport* Report() const override { return nullptr; }
  // Two of the host's settings are enough to show that they arrive, and arrive before anything
  // else.
  void ApplyHostSettings(const TReportDesignerHostSettings& s) override {
    log_.push_back("settings " + s.ReportFileExtension + " " + s.DefaultFileFilter);
  }
  void RefreshDataFieldList() override { log_.push_back("refresh"); }
  void SetReportFileName(const std::string& fileName) override { log_.push_back("file " + fileName); }
  void SetDefaultDirs(const std::string& save, const std::string& open) override {
    log_.push_back("dirs " + save + " " + open);
  }
  void SetStartWizard(bool value) override { log_.push_back(value ? "wizard" : "no wizard"); }
  void ShowModal() override { log_.push_back("shown"); }

private:
  std::vector<std::string>& log_;
  TForm* form_;
};

// Follows the design calls through a recording window: a new report, a file that does not exist,
// and a handler that overrides the wizard choice.
TEST_F(HostDialogs, DesignNewAndMissingReportsOpenTheWindowThroughTheFactory) {
  std::vector<std::string> log;
  // The factory refers to the local log, so the old one is restored as the last step.
  auto old = SetReportDesignerFormFactory(
      [&](TComponent* owner) { return std::make_unique<TRecordingDesignerForm>(owner, log); });
  TReportDesignerDialog d(owner.get());
  d.SetDefaultFileExtension("REP");
  d.DefaultOpenDir = "/open";
  EXPECT_TRUE(d.DesignNewReport("/r/new.REP", true));
  // The whole order is fixed: settings and field list come before the file name, the wizard choice
  // before the window is shown, and the window is freed after it closes. "/r/" is the folder of
  // the file passed in, "/open" the dialog's own default. The filter keeps BR2 although the
  // extension was changed.
  EXPECT_EQ(log, (std::vector<std::string>{"settings .REP Reports|*.BR2", "refresh", "file /r/new.REP",
                                           "dirs /r/ /open", "wizard", "shown", "freed"}));

  // A file that does not exist: a new report under that name, no wizard.
  log.clear();
  bool asked = false;
  // The last two arguments are references, so the handler can answer through them. For a missing
  // file they arrive as no wizard and no dataset.
  d.OnNewReport = [&](TComponent*, TRuntimeComponentLoader*, bool& showExpert, TDataSet*& dataSet) {
    asked = true;
    EXPECT_FALSE(showExpert);
    EXPECT_EQ(dataSet, nullptr);
  };
  EXPECT_TRUE(d.DesignReportFile(designeruitest::TempDir() + "/absent.REP"));
  EXPECT_TRUE(asked);
  // Guards the access to the third entry, which is the file name.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[2], "file " + designeruitest::TempDir() + "/absent.REP");
  EXPECT_EQ(log.back(), "freed");

  // The handler may ask for the wizard.
  log.clear();
  d.OnNewReport = [&](TComponent*, TRuntimeComponentLoader*, bool& showExpert, TDataSet*&) { showExpert = true; };
  // The call itself asks for no wizard, but the handler has the last word. With an empty name no
  // file entry may appear, because the window is then not given a name.
  d.DesignNewReport("", false);
  EXPECT_NE(std::find(log.begin(), log.end(), "wizard"), log.end());
  EXPECT_EQ(std::find_if(log.begin(), log.end(), [](const std::string& s) { return s.starts_with("file"); }),
            log.end());
  SetReportDesignerFormFactory(old);
}

}  // namespace

namespace hostprinting {

// A definition as the designer saves it: a title, three data-field texts
// over a table of the object database and the page number.
class HostPrinting : public ::testing::Test {
protected:
  // Imports the table into a new database file first, since WriteDefinition opens that file by its
  // path.
  void SetUp() override {
    SetDesignerSettingsFileName(designeruitest::TempDir() + "/NO_BRDESIGN.INI");
    file_ = env_.File("report.gdf");
    gdatatest::ImportIntoNewDatabase(file_, env_.File("tlk") + "/", {"UserData"});
    owner = component::MakeOwned<TForm>();
    owner->SetName("HostWindow");
    // The host's table provider makes the object database's classes
    // readable, as the report window's does.
    component::Create<TBRDesignGDFTableInterface>(owner.get());
  }

  // Builds a report in memory with the designer's own components and saves it the way the designer
  // does. The title also serves as the file name, and the tests expect a PDF of the same name, so
  // each caller needs a title of its own that is valid in a path.
  std::string WriteDefinition(const std::string& title) {
    auto form = component::MakeOwned<TForm>();
    form->SetName("DefinitionForm");
    auto* report = component::Create<TDesignBandReport>(form.get());
    report->SetName("BandReport");
    report->SetParent(form.get());
    report->ShowProgressWindow = false;
    report->Font()->SetName("Liberation Sans");
    report->ReportTitle = title;
    auto* editor = component::Create<TRuntimeComponentEditor>(form.get());
    editor->SetName("BRDesigner");
    editor->SetParentControl(report);
    editor->SetEditingEnabled(true);
    // Data components are created in this module and visual ones in the form, because the two are
    // saved as separate streams further down.
    TRuntimeDatamodule* module = editor->DatamoduleAt(0);
    auto* trans = component::Create<TGTransaction>(module);
    trans->SetName("ReportTrans");
    auto* db = component::Create<TGDataBase>(module);
    db->SetName("ReportDb");
    db->SetDatabaseName("Report");
    db->SetLocalFileName(file_);
    // File name and transaction are set before connecting, and the table is opened only once its
    // database is connected.
    db->SetTransaction(trans);
    db->ConnectDatabase();
    auto* table = component::Create<TGTable>(module);
    table->SetName("Users");
    table->SetDatabase(db);
    table->SetTableNameProp("UserData");
    table->Open();
    auto* source = component::Create<TDataSource>(module);
    source->SetName("UsersSource");
    source->SetDataSet(table);
    report->SetDataSet(table);
    auto band = [&](const std::string& name, TBRBandType type) {
      auto* b = component::Create<TBRDesignBand>(form.get());
      b->SetName(name);
      b->SetParent(report);
      b->SetBandType(type);
      b->SetBandHeight(80);
      return b;
    };
    // Returns the element with its own type rather than a base class, so a caller can go on with
    // setters such as SetCaption or SetDataSet in the same expression.
    auto element = [&]<class E>(E* e, TWinControl* parent, const std::string& name, double left) {
      e->SetName(name);
      e->SetParent(parent);
      e->SetSize(left, 10, 400, 50);
      return e;
    };
    auto* titleBand = band("Title", TBRBandType::rbTitle);
    // The caption differs from every title used here, so finding it in the PDF proves that the
    // band was printed and not merely the report's name.
    element(component::Create<TBRDesignLabel>(form.get()), titleBand, "TitleLabel", 10)->SetCaption("Benutzerliste");
    auto* detail = band("Detail", TBRBandType::rbDetail);
    // The texts are 400 wide and start at 10, 510 and 1010, which leaves a gap of 100 so that the
    // columns stay apart in the extracted text.
    double left = 10;
    for (const char* field : {"ID", "Name", "CallTo"}) {
      auto* t = element(component::Create<TBRDesignDBText>(form.get()), detail, std::string(field) + "Text", left);
      t->SetDataSet(table);
      t->SetDataField(field);
      left += 500;
    }
    auto* footer = band("PageFooter", TBRBandType::rbPageFooter);
    element(component::Create<TBRDesignSysdata>(form.get()), footer, "PageNumber", 10)
        ->SetData(TBRSysDataType::brsPageNumber);
    editor->Header()->ReportTitle = title;
    TMemoryStream s;
    // Header, data module and form follow each other in a single stream. The loader reads them
    // from one file, so their order is part of the format.
    editor->SaveHeaderStream(s);
    editor->SaveDatamoduleStream(s);
    editor->SaveFormStream(s);
    const std::string path = designeruitest::TempDir() + "/" + title + ".BR2";
    std::ofstream(path, std::ios::binary) << s.DataString();
    return path;
  }

  // Runs pdftotext and returns the text with its layout kept, so that records appear line by line.
  // A failed conversion gives an empty string, which the callers check before searching.
  static std::string PdfText(const std::string& pdf) {
    const std::string txt = pdf + ".txt";
    if (std::system(("pdftotext -layout '" + pdf + "' '" + txt + "'").c_str()) != 0) return {};
    std::ifstream in(txt);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Declared before owner and therefore destroyed after it: the components are gone before the
  // folder with their database is.
  database_test::TSystemFolder env_;
  std::string file_;
  component::Owned<TForm> owner;
};

// Prints through the dialog and checks the order of its events, the release of the print form and
// the records in the PDF.
TEST_F(HostPrinting, PrintReportFilePutsEveryRecordInOrderIntoThePdf) {
  const std::string path = WriteDefinition("Benutzer");
  TReportPrinterDialog d(owner.get());
  std::vector<std::string> events;
  d.AfterReportFormCreated = [&](TComponent* form, TRuntimeComponentLoader* brd) {
    events.push_back("created " + form->ClassName() + " " + brd->Name());
  };
  d.AfterReportLoaded = [&](TComponent*, TRuntimeComponentLoader*) { events.push_back("loaded"); };
  const std::string pdf = designeruitest::PdfDir() + "/Benutzer.pdf";
  // Removes the output of an earlier run, which could otherwise satisfy the checks below.
  std::remove(pdf.c_str());
  ASSERT_TRUE(d.PrintReportFile(path));
  EXPECT_EQ(events, (std::vector<std::string>{"created TReportPrintForm BRDLoader1", "loaded"}));
  // The print form is gone with the print.
  EXPECT_EQ(d.ReportForm(), nullptr);
  const std::string text = PdfText(pdf);
  ASSERT_FALSE(text.empty()) << "no PDF " << pdf;
  std::size_t at = text.find("Benutzerliste");
  ASSERT_NE(at, std::string::npos) << text;
  // Each search starts where the last name was found, so the loop fails if a record is missing or
  // out of order. The first one has to follow the title. The number is searched in the whole text:
  // row 3 must show 0170003.
  for (int row = 0; row < gdatatest::kUsers; ++row) {
    const std::string name = "User" + std::to_string(row);
    const std::size_t found = text.find(name, at);
    ASSERT_NE(found, std::string::npos) << name << " after " << at << "\n" << text;
    at = found;
    EXPECT_NE(text.find("0" + std::to_string(170000 + row)), std::string::npos) << row;
  }
  EXPECT_NE(text.find("1", at), std::string::npos) << "page number";
}

// Checks that the loader created for printing is wired to the dialog: offsets, flags, the query
// event and the band event.
TEST_F(HostPrinting, ThePrintLoaderTakesTheDialogsEventsAndOffsets) {
  const std::string path = WriteDefinition("Ereignisse");
  TReportPrinterDialog d(owner.get());
  d.PrinterSettings()->PrintOffsetVerticalMM = 3.5;
  d.PrinterSettings()->PrintOffsetHorizontalMM = -1.25;
  d.SaveLoadPrinterSetup = true;
  std::vector<std::string> bands;
  // The title band is left out of the print.
  d.BandBeforePrint = [&](TBRCustomBand* band, bool& print) {
    bands.push_back(band->Name());
    if (band->Name() == "Title") print = false;
  };
  int queryAsks = 0;
  d.BeforeGetQueryParams = [&](TDataSet*, bool&) { ++queryAsks; };
  // Points into the print form, which is gone once printing ends. The values are therefore read
  // inside the handler, and afterwards the pointer is only compared with null.
  TBRDLoader* seen = nullptr;
  double vertical = 0, horizontal = 0;
  bool offsets = false;
  d.AfterReportLoaded = [&](TComponent*, TRuntimeComponentLoader* brd) {
    seen = dynamic_cast<TBRDLoader*>(brd);
    if (!seen) return;
    offsets = seen->PrintOffsetsMM(vertical, horizontal);
    EXPECT_EQ(seen->HostDialog(), &d);
    EXPECT_TRUE(seen->SaveLoadPrinterSetup);
    ASSERT_TRUE(seen->BeforeGetQueryParams);
    bool cancel = false;
    // Fires the event by hand. The report reads from a table, so this one call accounts for the
    // count of 1 expected below and proves that the loader's event reaches the dialog's handler.
    seen->BeforeGetQueryParams(nullptr, cancel);
  };
  const std::string pdf = designeruitest::PdfDir() + "/Ereignisse.pdf";
  std::remove(pdf.c_str());
  ASSERT_TRUE(d.PrintReportFile(path));
  ASSERT_NE(seen, nullptr) << "the print form's loader is the print-only loader";
  EXPECT_TRUE(offsets);
  EXPECT_DOUBLE_EQ(vertical, 3.5);
  EXPECT_DOUBLE_EQ(horizontal, -1.25);
  EXPECT_EQ(queryAsks, 1);
  ASSERT_FALSE(bands.empty());
  // The handler is asked about the title although it then refuses it, so the name is in the list
  // while its text is missing from the PDF.
  EXPECT_EQ(bands.front(), "Title");
  // The event comes once for each printed record, not once for the band.
  EXPECT_EQ(std::count(bands.begin(), bands.end(), "Detail"), gdatatest::kUsers);
  const std::string text = PdfText(pdf);
  ASSERT_FALSE(text.empty()) << "no PDF " << pdf;
  EXPECT_EQ(text.find("Benutzerliste"), std::string::npos) << text;
  EXPECT_NE(text.find("User0"), std::string::npos) << text;
}

TEST_F(HostPrinting, ALoaderWithoutItsDialogHasNoOffsets) {
  TReportPrinterDialog* d = nullptr;
  auto form = component::MakeOwned<TForm>();
  auto* loader = component::Create<TBRDLoader>(form.get());
  // Values that no setting here uses, so the 0 expected for the horizontal offset proves that the
  // call wrote it.
  double vertical = 7, horizontal = 7;
  EXPECT_FALSE(loader->PrintOffsetsMM(vertical, horizontal));
  {
    auto dialog = component::MakeOwned<TReportPrinterDialog>();
    d = dialog.get();
    d->PrinterSettings()->PrintOffsetVerticalMM = 2;
    loader->SetHostDialog(d, d->PrinterSettings(), false);
    EXPECT_TRUE(loader->PrintOffsetsMM(vertical, horizontal));
    EXPECT_DOUBLE_EQ(vertical, 2);
    EXPECT_DOUBLE_EQ(horizontal, 0);
  }
  // The dialog went first: the loader forgot it.
  EXPECT_EQ(loader->HostDialog(), nullptr);
  // Asking again after the dialog's end must answer false and not reach for the settings that went
  // with it.
  EXPECT_FALSE(loader->PrintOffsetsMM(vertical, horizontal));
}

// Shows the report in a control supplied by the host, then counts the lines of text in a picture
// of that control.
TEST_F(HostPrinting, PreviewIntoTheHostsControlShowsInkOnPageOne) {
  const std::string path = WriteDefinition("Vorschau");
  TReportPrinterDialog d(owner.get());
  auto preview = std::make_unique<TBRPreview>();
  preview->resize(600, 800);
  d.BRPreview = preview.get();
  ASSERT_TRUE(d.PreviewReportFile(path));
  // The form stays while the control shows its pages.
  ASSERT_NE(d.ReportForm(), nullptr);
  // Pages reach the control through the event loop, so this waits in steps of 10 ms, for about two
  // seconds at most, and stops at the first page.
  for (int i = 0; i < 200 && preview->PageNumber() < 1; ++i) QTest::qWait(10);
  EXPECT_EQ(preview->PageNumber(), 1);
  const QImage image = preview->grab().toImage();
  image.save(QString::fromStdString(designeruitest::TempDir() + "/host_preview.png"));
  // Lines of text: the title and one per user.
  int lines = 0;
  bool inLine = false;
  // A pixel row counts as ink when one of its pixels is darker than 100, and a run of such rows is
  // one line. The outer 20 pixels at the left, right and bottom are left out.
  for (int y = 0; y < image.height() - 20; ++y) {
    bool ink = false;
    for (int x = 20; x < image.width() - 20 && !ink; ++x) ink = qGray(image.pixel(x, y)) < 100;
    if (ink && !inLine) ++lines;
    inLine = ink;
  }
  // A lower bound, because the picture may hold further dark runs besides the title and the users.
  EXPECT_GE(lines, 1 + gdatatest::kUsers);
  // The control going first leaves the dialog without it.
  preview.reset();
  EXPECT_TRUE(d.BRPreview.isNull());
}

TEST_F(HostPrinting, ModalPreviewReturns) {
  const std::string path = WriteDefinition("Modal");
  TReportPrinterDialog d(owner.get());
  d.UseModalPreview = true;
  // Closed by the timer, the modal preview returns and frees the form.
  QTimer closer;
  // The timer repeats because it may fire before the preview is open; such a tick finds no modal
  // window and does nothing.
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  // Started before the call, which does not return until the window closes. The ticks then arrive
  // in the preview's own event loop.
  closer.start(20);
  EXPECT_TRUE(d.PreviewReportFile(path));
  EXPECT_EQ(d.ReportForm(), nullptr);
}

}  // namespace hostprinting
