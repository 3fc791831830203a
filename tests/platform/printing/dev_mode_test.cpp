/*
 * Checks the translation between device mode records and Qt's printing types: paper bins, paper
 * codes with their sizes, and a whole mode applied to a QPrinter and read back. The Fields bits
 * decide which members of a DevMode count when it is applied. DevMode holds lengths in tenths of a
 * millimetre, PaperCodeDimensions gives whole millimetres as doubles.
 */
#include "platform/printing/dev_mode.h"

#include <gtest/gtest.h>

#include <QPageSize>
#include <QPrinter>

using namespace printing;

TEST(DevModeTest, BinsMapThroughTheTableNotByNumber) {
  struct Row { int bin; QPrinter::PaperSource source; };
  const Row rows[] = {{DMBIN_UPPER, QPrinter::Upper},          {DMBIN_LOWER, QPrinter::Lower},
                      {DMBIN_MANUAL, QPrinter::Manual},        {DMBIN_AUTO, QPrinter::Auto},
                      {DMBIN_LARGECAPACITY, QPrinter::LargeCapacity}, {DMBIN_CASSETTE, QPrinter::Cassette},
                      {DMBIN_TRACTOR, QPrinter::Tractor}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bin);
    // Must stop the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(PaperSourceOfBin(r.bin).has_value());
    EXPECT_EQ(*PaperSourceOfBin(r.bin), r.source);
    EXPECT_EQ(BinOfPaperSource(r.source), r.bin);
  }
  // Qt's Cassette (11) is not the device's large-capacity bin 11.
  EXPECT_EQ(static_cast<int>(QPrinter::Cassette), 11);
  // A plain cast would give 11, the large-capacity bin, so both directions have to go through the
  // table.
  EXPECT_EQ(BinOfPaperSource(QPrinter::Cassette), 14);
  EXPECT_FALSE(PaperSourceOfBin(12).has_value());
  EXPECT_FALSE(PaperSourceOfBin(99).has_value());
}

TEST(DevModeTest, PaperCodesGiveTheirPageSizes) {
  DevMode m;
  m.Fields = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
  m.PaperSize = 9;
  EXPECT_EQ(PageSizeOf(m).id(), QPageSize::A4);
  m.PaperSize = 1;
  EXPECT_EQ(PageSizeOf(m).id(), QPageSize::Letter);
  m.PaperSize = 8;
  EXPECT_EQ(PageSizeOf(m).id(), QPageSize::A3);
  // A code Qt does not know takes the platform's table (Reserved1: 100 x 100 mm).
  m.PaperSize = 48;
  QSizeF mm = PageSizeOf(m).size(QPageSize::Millimeter);
  EXPECT_NEAR(mm.width(), 100, 0.5);
  EXPECT_NEAR(mm.height(), 100, 0.5);
  // The user size takes width and length in tenths of a millimetre.
  m.PaperSize = DMPAPER_USER;
  // 1000 tenths are 100 mm. The tolerance of 0.5 mm leaves room for rounding to points, one being
  // about 0.35 mm.
  m.PaperWidth = 1000;
  m.PaperLength = 1500;
  mm = PageSizeOf(m).size(QPageSize::Millimeter);
  EXPECT_NEAR(mm.width(), 100, 0.5);
  EXPECT_NEAR(mm.height(), 150, 0.5);
  EXPECT_EQ(PaperCodeOf(QPageSize(QPageSize::A4)), 9);
  EXPECT_EQ(PaperCodeOf(QPageSize(QPageSize::Legal)), 5);
  // 33 x 44 mm matches no known size, so the user code is the answer.
  EXPECT_EQ(PaperCodeOf(QPageSize(QSizeF(33, 44), QPageSize::Millimeter)), DMPAPER_USER);
}

TEST(DevModeTest, EveryTableCodeHasASize) {
  double w = 0, l = 0;
  for (int code = 1; code <= 68; ++code) {
    ASSERT_TRUE(PaperCodeDimensions(code, w, l)) << code;
    EXPECT_GT(w, 50) << code;
    EXPECT_GT(l, 50) << code;
  }
  EXPECT_TRUE(PaperCodeDimensions(9, w, l));
  EXPECT_DOUBLE_EQ(w, 210);
  EXPECT_DOUBLE_EQ(l, 297);
  // 0 and 69 lie just outside the table's range of 1 to 68.
  EXPECT_FALSE(PaperCodeDimensions(0, w, l));
  EXPECT_FALSE(PaperCodeDimensions(69, w, l));
}

TEST(DevModeTest, ApplyWritesOnlyListedFieldsAndReadsBack) {
  QPrinter printer(QPrinter::HighResolution);
  // PDF output keeps the test independent of an installed printer.
  printer.setOutputFormat(QPrinter::PdfFormat);
  DevMode m;
  m.Fields = DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES | DM_DEFAULTSOURCE | DM_DUPLEX | DM_COLLATE;
  m.PaperSize = 11;  // A5
  m.Orientation = DMORIENT_LANDSCAPE;
  m.Copies = 3;
  m.DefaultSource = DMBIN_CASSETTE;
  m.Collate = DMCOLLATE_TRUE;
  ApplyDevMode(printer, m);
  const DevMode back = DevModeOf(printer);
  EXPECT_EQ(back.PaperSize, 11);
  EXPECT_EQ(back.Orientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(back.Copies, 3);
  EXPECT_EQ(back.Collate, DMCOLLATE_TRUE);
  // A5 is 148 x 210 mm. Width and length stay those of the upright sheet although the orientation
  // is landscape.
  EXPECT_EQ(back.PaperWidth, 1480);
  EXPECT_EQ(back.PaperLength, 2100);
  // A mode without the orientation bit leaves the orientation alone.
  DevMode portrait;
  portrait.Fields = DM_PAPERSIZE;
  portrait.PaperSize = 9;
  // Set without its bit in Fields, so the landscape applied earlier has to survive.
  portrait.Orientation = DMORIENT_PORTRAIT;
  ApplyDevMode(printer, portrait);
  EXPECT_EQ(DevModeOf(printer).Orientation, DMORIENT_LANDSCAPE);
}
