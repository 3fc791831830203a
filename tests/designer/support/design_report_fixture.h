#pragma once
// A designed report built in code over text tables: a form owning the
// tables (each with a data source the host lists), a host double, the design
// report (Liberation Sans, no progress window) and its bands and elements.
// Prints to the virtual printer at 600 dpi, one PDF per title.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/printing/pdf_tools.h"
#include "tests/designer/support/design_host_double.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "tests/designer/support/designer_environment.h"
#include "platform/component/control.h"
#include "platform/data/data_source.h"
#include "texttable/txt_dataset.h"

namespace designertest {

class DesignFixture {
public:
  explicit DesignFixture(const std::string& title, int zoom = 100) {
    RegisterDesignClasses();
    root = component::MakeOwned<TForm>();
    root->SetName("DesignForm");
    host = new TDesignHostDouble(root.get());
    host->SetName("Loader");
    report = new TDesignBandReport(root.get());
    report->SetName("BandReport");
    report->ShowProgressWindow = false;
    report->Font()->SetName("Liberation Sans");
    report->Font()->SetSize(10);
    report->ReportTitle = title;
    report->WriteZoom(zoom);
  }

  TtxtDataset* Table(const std::string& name, const std::string& header, const std::vector<std::string>& rows) {
    TDataSource* source = TextTable(root.get(), name, header, rows);
    host->Sources.push_back(source);
    return static_cast<TtxtDataset*>(source->DataSet());
  }

  template <class B>
  B* Add(const std::string& name, double height) {
    auto* b = new B(root.get());
    b->SetName(name);
    b->SetParent(report);
    b->SetBandHeight(height);
    return b;
  }
  TBRDesignBand* Band(const std::string& name, TBRBandType type, double height) {
    auto* b = Add<TBRDesignBand>(name, height);
    b->SetBandType(type);
    return b;
  }
  template <class E>
  E* Element(TWinControl* parent, const std::string& name, double left, double top, double width, double height) {
    auto* e = new E(root.get());
    e->SetName(name);
    e->SetParent(parent);
    e->SetSize(left, top, width, height);
    return e;
  }
  TBRDesignLabel* Label(TWinControl* parent, const std::string& name, const std::string& caption, double left = 0,
                        double top = 0) {
    auto* l = Element<TBRDesignLabel>(parent, name, left, top, 400, 50);
    l->SetCaption(caption);
    return l;
  }
  TBRDesignDBText* Field(TWinControl* parent, const std::string& name, TDataSet* ds, const std::string& field,
                         double left = 0, double top = 0) {
    auto* t = Element<TBRDesignDBText>(parent, name, left, top, 400, 50);
    t->SetDataSet(ds);
    t->SetDataField(field);
    return t;
  }

  std::string Pdf() const { return designertest::PdfDir() + "/" + report->ReportTitle + ".pdf"; }
  // Prints (RunPrint) and answers the words of the PDF.
  std::vector<pdftools::Word> Print() {
    // The virtual printer numbers a new file while the old one (or its
    // sidecar) is there.
    std::remove(Pdf().c_str());
    std::remove((designertest::PdfDir() + "/" + report->ReportTitle + ".json").c_str());
    report->RunPrint(false);
    return pdftools::PdfWords(Pdf());
  }

  component::Owned<TForm> root;
  TDesignHostDouble* host = nullptr;
  TDesignBandReport* report = nullptr;
};

// The pages on which a word occurs.
inline std::vector<int> PagesOf(const std::vector<pdftools::Word>& words, const QString& text) {
  std::vector<int> pages;
  for (const auto& w : words)
    if (w.text == text && (pages.empty() || pages.back() != w.page)) pages.push_back(w.page);
  return pages;
}

// The texts of a page in reading order (top to bottom, left to right).
std::vector<std::string> PageWords(const std::vector<pdftools::Word>& words, int page);

}  // namespace designertest
