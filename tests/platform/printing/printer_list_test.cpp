/*
 * Checks the printer list through its static calls: what an entry holds when the virtual printer
 * is the only one, how lookups by index and name answer, and in which order a choice presents the
 * printers. The list is shared by the whole process, so offsets set in one test would show in the
 * next. ChoiceOrder works on whatever vector it is handed, which lets mixed lists be tried without
 * system printers.
 */
#include "platform/printing/printer_list.h"

#include <gtest/gtest.h>

using namespace printing;

TEST(PrinterListTest, TheVirtualPrinterIsAlwaysListed) {
  PrinterList::Refresh();
  // The test environment hides the system's printers.
  ASSERT_EQ(PrinterList::Count(), 1);
  EXPECT_TRUE(PrinterList::PrintersExist());
  EXPECT_EQ(PrinterList::DefaultIndex(), 0);
  const PrinterInfo& p = PrinterList::Printer(-1);
  EXPECT_EQ(p.Name, "PDF");
  EXPECT_TRUE(p.IsVirtual);
  EXPECT_TRUE(p.IsDefault);
  EXPECT_EQ(p.XResolution, 600);
  EXPECT_EQ(p.YResolution, 600);
  EXPECT_EQ(p.OffsetX, 0);
  EXPECT_EQ(p.OffsetY, 0);
  // Index 67 holds code 68, one more than its index; the 69th and last entry is the user-defined
  // size.
  ASSERT_EQ(p.PaperCodes.size(), 69u);
  EXPECT_EQ(p.PaperCodes.front(), 1);
  EXPECT_EQ(p.PaperCodes[67], 68);
  EXPECT_EQ(p.PaperCodes.back(), DMPAPER_USER);
  // Every device-mode field is listed.
  for (std::uint32_t f : {DM_ORIENTATION, DM_PAPERSIZE, DM_PAPERLENGTH, DM_PAPERWIDTH, DM_COPIES,
                          DM_DEFAULTSOURCE, DM_PRINTQUALITY, DM_COLOR, DM_DUPLEX, DM_YRESOLUTION, DM_COLLATE})
    EXPECT_TRUE(p.Default.Has(f)) << f;
  EXPECT_EQ(p.Default.DeviceName, "PDF");
  // Addresses are compared: both out-of-range indexes must yield the same entry, not equal copies.
  EXPECT_EQ(&PrinterList::Printer(5), &PrinterList::Printer(-1));
  // The name is found whatever its case.
  EXPECT_EQ(PrinterList::IndexOf("pdf"), 0);
  EXPECT_EQ(PrinterList::IndexOf("Nowhere"), -1);
}

TEST(PrinterListTest, OffsetsOfTheVirtualPrinterCanBeSet) {
  PrinterList::SetVirtualOffsets(120, 90);
  EXPECT_EQ(PrinterList::Printer(-1).OffsetX, 120);
  EXPECT_EQ(PrinterList::Printer(-1).OffsetY, 90);
  // A refresh must keep the offsets set before it.
  PrinterList::Refresh();
  EXPECT_EQ(PrinterList::Printer(-1).OffsetX, 120);
  // Back to zero, since the first test expects zero offsets and its own Refresh would not clear
  // them.
  PrinterList::SetVirtualOffsets(0, 0);
  EXPECT_EQ(PrinterList::Printer(-1).OffsetY, 0);
}

// A printer choice shows the virtual printer first and the system's in
// their own order after it, whatever the list's order.
TEST(PrinterListTest, ChoiceOrderPutsTheVirtualPrinterFirst) {
  const auto printer = [](const char* name, bool isVirtual) {
    PrinterInfo p;
    p.Name = name;
    p.IsVirtual = isVirtual;
    return p;
  };
  // order holds indexes into printers: {2, 0, 1} takes "PDF" from position 2, then "Laser" and
  // "Tinte" as they stood.
  struct Case { std::vector<PrinterInfo> printers; std::vector<int> order; };
  const Case cases[] = {
      {{printer("Laser", false), printer("Tinte", false), printer("PDF", true)}, {2, 0, 1}},
      {{printer("PDF", true)}, {0}},
      {{printer("Laser", false), printer("PDF", true), printer("Etiketten", false)}, {1, 0, 2}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PrinterList::ChoiceOrder(c.printers), c.order);
  // The real list: "PDF" leads.
  const std::vector<int> order = PrinterList::ChoiceOrder(PrinterList::Printers());
  ASSERT_EQ(order.size(), PrinterList::Printers().size());
  EXPECT_EQ(PrinterList::Printer(order.front()).Name, "PDF");
}
