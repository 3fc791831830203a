#pragma once
// Stored pages for the window tests: a sink filled with numbered pages.
#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "report/br_printer.h"

namespace reportuitest {
const std::string& PdfDir();
const std::string& TempDir();

// Draws the page text lines (one TextOut each) and a frame on the page.
void DrawPage(TBRPrinter& sink, const std::vector<std::string>& lines);
// A finished A4 sink with pages "Page text n" plus extra lines per page.
std::unique_ptr<TBRPrinter> MakeSink(int pages, bool compressed = false,
                                     const std::vector<std::vector<std::string>>& extra = {});
// Each stored page rendered at 96 dpi.
std::vector<QImage> RenderPages(TBRPrinter& sink);
// Pumps events for a while.
void Pump(int ms = 20);
// A file's text (pdftotext / pdfinfo output).
std::string RunCommand(const std::string& command);
std::string ReadFile(const std::string& path);
}  // namespace reportuitest
