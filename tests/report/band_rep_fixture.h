#pragma once
// A report built in code over text tables: a root component owning the
// tables, the report and its bands; helpers to add bands and controls and to
// log every band's AfterPrint.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "private_session_bus.h"
#include "report/band_rep.h"
#include "report/br_printer.h"
#include "report/br_text_controls.h"
#include "tests/support/print_watchdog.h"
#include "texttable/txt_dataset.h"

namespace reporttest {

class BandRepFixture {
public:
  BandRepFixture() {
    dir_ = testsupport::MakeTempDir("tv-bandrep-") + "/";
    root_ = std::make_unique<TComponent>(nullptr);
    root_->SetName("Form1");
    report_ = new TBandRep(root_.get());
    report_->SetName("BandRep1");
    report_->ShowProgressWindow = false;
  }
  ~BandRepFixture() {
    root_.reset();
    testsupport::RemoveTree(dir_);
  }

  // A table "name.tlk" from its header and record lines.
  TtxtDataset* Table(const std::string& name, const std::string& header, const std::vector<std::string>& rows) {
    std::ofstream out(dir_ + name + ".tlk", std::ios::binary);
    out << header << "~\r\n";
    for (const auto& r : rows) out << r << "\r\n";
    out.close();
    auto* t = new TtxtDataset(root_.get());
    t->SetName(name);
    t->SetDatabaseName(dir_);
    t->SetTableName(name + ".tlk");
    t->Open();
    return t;
  }

  template <class B>
  B* Add(const std::string& name, double height, std::vector<std::string>* log = nullptr) {
    auto* b = new B(root_.get());
    b->SetName(name);
    b->SetParent(report_);
    b->SetBandHeight(height);
    b->SetBandWidth(report_->Page.Width() - report_->Page.LeftMargin - report_->Page.RightMargin);
    if (log)
      b->AfterPrint = [log](TBRCustomBand* sender, bool printed) {
        if (printed) log->push_back(sender->Name());
      };
    return b;
  }
  TBRBand* Band(const std::string& name, TBRBandType type, double height, std::vector<std::string>* log = nullptr) {
    auto* b = Add<TBRBand>(name, height, log);
    b->SetBandType(type);
    return b;
  }
  template <class C>
  C* Control(TWinControl* band, const std::string& name, double left, double top, double width, double height) {
    auto* c = new C(root_.get());
    c->SetName(name);
    c->SetParent(band);
    c->SetSize(left, top, width, height);
    return c;
  }
  TBRLabel* Label(TWinControl* band, const std::string& name, const std::string& caption, double left = 0,
                  double top = 0) {
    auto* l = Control<TBRLabel>(band, name, left, top, 300, 40);
    l->SetCaption(caption);
    return l;
  }

  std::string dir_;
  std::unique_ptr<TComponent> root_;
  TBandRep* report_;
};

// "Customer list": a detail band per record over `records` rows
// "Customer 1", "Customer 2", ... of the table "people".
inline void BuildCustomerReport(BandRepFixture& f, int records, double detailHeight = 1200) {
  std::vector<std::string> rows;
  for (int i = 1; i <= records; ++i) rows.push_back("Customer " + std::to_string(i));
  TtxtDataset* table = f.Table("people", "Name:C:20::\r\n", rows);
  f.report_->SetDataSet(table);
  f.report_->ReportTitle = "Customer list";
  TBRBand* detail = f.Band("Detail", TBRBandType::rbDetail, detailHeight);
  auto* text = f.Control<TBRDBText>(detail, "NameText", 0, 0, 900, 80);
  text->SetDataSet(table);
  text->SetDataField("Name");
}

// The text runs of a stored page, joined, each followed by sep ("" for a
// page that is not there).
inline std::string PageText(TBRPrinter& sink, int page, const std::string& sep = {}) {
  std::string text;
  if (auto stored = sink.GetPage(page))
    for (const auto& r : stored->TextRuns()) text += r.Text + sep;
  return text;
}

// Runs run (a run of report) and fails the test when it has not ended
// within five seconds (times the wait scale): the run is cancelled then, so
// a run that would go on for ever fails its test instead of hanging it.
template <class F>
void EndsWithinFiveSeconds(TCustomBandRep& report, F run) {
  testsupport::PrintWatchdog watchdog(std::chrono::seconds(5), [&report] { report.CancelRun(); });
  run();
  watchdog.Over();
  EXPECT_FALSE(watchdog.Fired()) << "the run did not end within 5 s (times the wait scale) and was cancelled";
}

}  // namespace reporttest
