// A report edited only through the property dialogs, saved, loaded by the
// print-only loader and printed on the virtual PDF printer.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "controls/combo_box.h"
#include "controls/mask_edit.h"
#include "designer/engine/designer_settings_file.h"
#include "designer/stream/runtime_datamodule.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/band_property_forms.h"
#include "designer/ui/element_property_forms.h"
#include "designer/ui/property_controls.h"
#include "designer/ui/report_printer_dialog.h"
#include "platform/component/class_registry.h"
#include "platform/data/data_source.h"
#include "platform/text.h"
#include "dialog_print_support.h"
#include "property_dialog_fixture.h"
#include "tests/platform/data/vector_dataset.h"
#include "tests/support/encoded_image.h"
#include "texttable/txt_dataset.h"
#include "ui_environment.h"

namespace propdlgtest {
namespace {

using DialogReport = PropertyDialogTest;

// Judges dialog choices by the printed page. Each test builds a report, queues the user's input
// with WhenShown, opens the dialog, and prints to a PDF file that pdftotext or pdftoppm turns into
// words or pixels to measure. The first test prints from the saved definition, the second straight
// from the report in the designer. WhenShown has to come before the call that opens the dialog,
// since that call returns only after the dialog is closed.
TEST_F(DialogReport, EditedThroughTheDialogsItPrintsWhatTheyChose) {
  // The records A, B, A give the printed order Anruf, Besetzt, Anruf, so a mapping that mixes up
  // the values or stops after the first one is noticed.
  TtxtDataset* table = OpenTextTable(*designer, "Calls", "Kind:C:5::\r\n~\r\nA\r\nB\r\nA\r\n");
  report->SetDataSet(table);
  report->ReportTitle = "Dialogbericht";
  report->Font()->SetName("Liberation Sans");

  TBRDesignBand* title = Band("Title", TBRBandType::rbTitle, 200);
  auto* label = Add<TBRDesignLabel>(title, "Turned");
  label->SetCaption("Gedreht");
  label->SetBounds(20, 20, 60, 60);
  auto* shape = Add<TBRDesignShape>(title, "Box");
  shape->SetBounds(200, 20, 120, 60);
  TBRDesignBand* detail = Band("Detail", TBRBandType::rbDetail, 60);
  // Gets neither data set nor field here; both have to come from the dialog further down.
  auto* text = Add<TBRDesignDBText>(detail, "KindText");
  text->SetBounds(20, 10, 200, 30);

  WhenShown<TLabelPropertyForm>([](TLabelPropertyForm& form) {
    form.Rotation->Edit()->SetText("90");
    form.AutoSize->setChecked(true);
    form.accept();
  });
  ASSERT_TRUE(EditLabelProperties(*designer, nullptr, label));
  WhenShown<TShapePropertyForm>([](TShapePropertyForm& form) {
    form.ShapeCombo->setCurrentIndex(2);
    form.FactorCombo->SetText("0,3");
    form.accept();
  });
  ASSERT_TRUE(EditShapeProperties(*designer, nullptr, shape));
  TBRCustomBand* ref = detail;
  WhenShown<TBandPropertyForm>([](TBandPropertyForm& form) {
    for (QCheckBox* box : {form.Frame->Top, form.Frame->Bottom, form.Frame->Left, form.Frame->Right})
      box->setChecked(true);
    form.Frame->Width->SetText("2");
    form.accept();
  });
  ASSERT_TRUE(EditBandProperties(*designer, nullptr, ref));
  WhenShown<TDBTextPropertyForm>([](TDBTextPropertyForm& form) {
    form.FieldCombo->setCurrentIndex(form.FieldCombo->findText("Kind"));
    // Queued before the click on the map button, because that click opens the map dialog and
    // returns only when it is closed. The outer action then goes on and accepts its own form.
    WhenShown<TDBTextMapForm>([](TDBTextMapForm& map) {
      // The first column holds the text to print, the second the field value it stands for.
      map.Grid->item(0, 0)->setText("Anruf");
      map.Grid->item(0, 1)->setText("A");
      map.Grid->item(1, 0)->setText("Besetzt");
      map.Grid->item(1, 1)->setText("B");
      map.accept();
    });
    QTest::mouseClick(form.MapButton, Qt::LeftButton);
    form.accept();
  });
  ASSERT_TRUE(EditDBTextProperties(*designer, nullptr, text));
  // These checks come before printing, so a choice the dialog did not write is told apart from one
  // that was lost on the way to the page.
  ASSERT_EQ(text->DataSet(), table);
  ASSERT_EQ(text->DataField(), "Kind");
  ASSERT_EQ(label->Degree(), 900);

  std::string shown;
  const std::string pdf = PrintSavedDefinition(*designer, "Dialogbericht", shown);
  ASSERT_FALSE(pdf.empty()) << shown;

  const std::string layout = CommandOutput("pdftotext -layout '" + pdf + "' -");
  ASSERT_FALSE(layout.empty()) << "no PDF " << pdf;
  const auto first = layout.find("Anruf");
  ASSERT_NE(first, std::string::npos) << layout << shown;
  // The search goes on from the previous hit, so the words must appear in the order of the records
  // and not just somewhere on the page.
  const auto second = layout.find("Besetzt", first);
  ASSERT_NE(second, std::string::npos) << layout;
  EXPECT_NE(layout.find("Anruf", second), std::string::npos) << layout;

  // The turned label: its word box is taller than wide.
  const std::string bbox = CommandOutput("pdftotext -bbox '" + pdf + "' -");
  WordBox word;
  ASSERT_TRUE(FindWordBox(bbox, "Gedreht", word)) << bbox;
  // A word of seven letters set horizontally is wider than tall; after a quarter turn its box is
  // clearly taller than wide.
  EXPECT_GT(word.yMax - word.yMin, 1.5 * (word.xMax - word.xMin));

  // The framed detail band: long dark horizontal runs on the page.
  const std::string png = designeruitest::TempDir() + "/dialogbericht";
  ASSERT_EQ(std::system(("pdftoppm -r 50 -f 1 -l 1 -png '" + pdf + "' '" + png + "'").c_str()), 0);
  // pdftoppm adds the page number to the name it is given, here "-1".
  QImage page(QString::fromStdString(png + "-1.png"));
  ASSERT_FALSE(page.isNull());
  int longRuns = 0;
  for (int y = 0; y < page.height(); ++y) {
    int run = 0, best = 0;
    for (int x = 0; x < page.width(); ++x) {
      // A light pixel sets the run back to 0, so best is the longest unbroken dark stretch of this
      // pixel row. On a page 400 pixels wide it must exceed 200 to count, which letters and the
      // small shape do not reach.
      run = qGray(page.pixel(x, y)) < 100 ? run + 1 : 0;
      best = std::max(best, run);
    }
    if (best > page.width() / 2) ++longRuns;
  }
  EXPECT_GE(longRuns, 2) << "frame lines above and below the detail rows";
}

// The placement chosen for a picture from a field reaches the page: a red
// picture stretched over its place, printed to PDF, covers the band's edge
// the choice names, over the band's whole width or height.
TEST_F(DialogReport, ThePlacementOfAPictureFromAFieldDecidesWhereItPrints) {
  // 96 pixels per inch divided by 254 tenths of a millimetre: a length of 254 gives 96 pixels.
  constexpr double kPx = 0.37795;  // pixels at 96 dpi per 0.1 mm
  auto* pictures = new datatest::TVectorDataSet(
      root.get(), {{"Name", ftString, 10}, {"Pic", ftGraphic}},
      {{Variant("rot"), Variant(testsupport::Encoded(testsupport::Filled(8, 8, qRgb(220, 0, 0)), "BMP"))}});
  pictures->SetName("Pictures");
  pictures->Open();
  report->SetDataSet(pictures);
  report->Font()->SetName("Liberation Sans");
  TBRDesignBand* detail = Band("Detail", TBRBandType::rbDetail, 200);
  auto* image = Add<TBRDesignDBImage>(detail, "Picture");
  image->SetDataSet(pictures);
  image->DataField = "Pic";
  struct Case {
    int entry;  // "keine Ausrichtung", "nach oben", "nach unten", "nach links", "nach rechts"
    TAlign align;
  };
  for (const Case c : {Case{0, TAlign::alNone}, Case{1, TAlign::alTop}, Case{2, TAlign::alBottom},
                       Case{3, TAlign::alLeft}, Case{4, TAlign::alRight}}) {
    SCOPED_TRACE(c.entry);
    // The turn before left the picture aligned, so alignment and bounds are set back and each case
    // starts from the same place.
    image->SetAlign(TAlign::alNone);
    image->SetBounds(30, 20, 60, 40);
    // Read before the dialog runs, because the alignment chosen there changes the picture's
    // bounds, while the expected place is computed from the original ones.
    const TBRPrintableSize own = image->Size();
    WhenShown<TDBImagePropertyForm>([&](TDBImagePropertyForm& form) {
      EXPECT_EQ(form.AlignCombo->currentIndex(), 0);
      form.AlignCombo->setCurrentIndex(c.entry);
      // Without stretching, the picture of 8 by 8 pixels would not fill its place, and the red
      // area would not show how large that place is.
      form.Stretch->setChecked(true);
      form.accept();
    });
    ASSERT_TRUE(EditDBImageProperties(*designer, nullptr, image));
    EXPECT_EQ(image->Align(), c.align);

    const std::string title = "Bildplatz" + std::to_string(c.entry);
    report->ReportTitle = title;
    const std::string pdf = designeruitest::PdfDir() + "/" + title + ".pdf";
    // The file is named after the report title. An old one is removed, so its existence after
    // printing proves that this run wrote it.
    std::filesystem::remove(pdf);
    report->PrintReport();
    ASSERT_TRUE(std::filesystem::exists(pdf)) << pdf;
    const std::string png = designeruitest::TempDir() + "/" + title;
    ASSERT_EQ(std::system(("pdftoppm -r 96 -f 1 -l 1 -png '" + pdf + "' '" + png + "'").c_str()), 0);
    QImage page(QString::fromStdString(png + "-1.png"));
    ASSERT_FALSE(page.isNull());
    // Keeps a copy of the page image for viewing when the variable names a directory; the checks
    // do not depend on it.
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
      page.save(text::Utf8ToQString(keep) + "/" + QString::fromStdString(title) + ".png");
    // Grows to the smallest rectangle around all red pixels; uniting an empty rectangle with the
    // first pixel gives that pixel.
    QRect red;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) {
        const QColor p(page.pixel(x, y));
        if (p.red() > 150 && p.green() < 80 && p.blue() < 80) red |= QRect(x, y, 1, 1);
      }
    ASSERT_FALSE(red.isEmpty());
    // Where the band and the picture's own place are on the page.
    const double bandLeft = report->Page.LeftMargin, bandTop = report->Page.TopMargin;
    const double bandWidth = detail->BandSize().Width, bandHeight = detail->BandSize().Height;
    double left = bandLeft + own.Left, top = bandTop + own.Top, width = own.Width, height = own.Height;
    // An aligned picture keeps its own size in one direction and takes the band's in the other.
    // For the bottom, a band 500 high and a picture 100 high put the top 400 below the band's top.
    switch (c.align) {
      case TAlign::alTop: left = bandLeft, top = bandTop, width = bandWidth; break;
      case TAlign::alBottom: left = bandLeft, top = bandTop + bandHeight - own.Height, width = bandWidth; break;
      case TAlign::alLeft: left = bandLeft, top = bandTop, height = bandHeight; break;
      case TAlign::alRight: left = bandLeft + bandWidth - own.Width, top = bandTop, height = bandHeight; break;
      default: break;
    }
    // Two pixels of tolerance are about half a millimetre, enough for rounding at the edges.
    EXPECT_NEAR(red.left(), left * kPx, 2);
    EXPECT_NEAR(red.top(), top * kPx, 2);
    EXPECT_NEAR(red.width(), width * kPx, 2);
    EXPECT_NEAR(red.height(), height * kPx, 2);
  }
}

}  // namespace
}  // namespace propdlgtest
