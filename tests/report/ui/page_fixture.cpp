/*
 * Builds the stored pages that the window tests show, and holds the small helpers they share.
 * MakeSink opens a document, draws each page through DrawPage and closes it again, so the sink it
 * returns is finished; RenderPages then turns stored pages into images. The remaining functions
 * run the event loop for a time, or bring a command's output or a file's bytes back as a string.
 */
#include "page_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace reportuitest {

void DrawPage(TBRPrinter& sink, const std::vector<std::string>& lines) {
  printing::TCanvas& c = sink.PageCanvas();
  c.Font().SetSize(12);
  c.Rectangle(sink.ToDeviceX(200), sink.ToDeviceY(200), sink.ToDeviceX(1900), sink.ToDeviceY(2700));
  int y = 300;
  for (const std::string& line : lines) {
    // Lines start at 300 and step by 80, so 30 of them fit above the frame's bottom: the 30th is
    // at 2620, a 31st would be at 2700.
    c.TextOut(sink.ToDeviceX(300), sink.ToDeviceY(y), line);
    y += 80;
  }
}

std::unique_ptr<TBRPrinter> MakeSink(int pages, bool compressed, const std::vector<std::vector<std::string>>& extra) {
  auto sink = std::make_unique<TBRPrinter>();
  sink->SetCompression(compressed);
  sink->Title = "Monthly calls";
  sink->BeginDocument();
  for (int n = 1; n <= pages; ++n) {
    sink->NewPage();
    std::vector<std::string> lines{"Page text " + std::to_string(n)};
    // extra[0] belongs to page 1. Pages past its end get just their heading, and entries beyond
    // the page count are ignored.
    if (static_cast<std::size_t>(n - 1) < extra.size())
      lines.insert(lines.end(), extra[n - 1].begin(), extra[n - 1].end());
    DrawPage(*sink, lines);
  }
  sink->EndDocument();
  return sink;
}

std::vector<QImage> RenderPages(TBRPrinter& sink) {
  std::vector<QImage> out;
  // A page that cannot be fetched is skipped, so the result can be shorter than PageCount.
  for (int n = 1; n <= sink.PageCount(); ++n)
    if (auto page = sink.GetPage(n)) out.push_back(page->Render(96));
  return out;
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  // The body runs before the time is checked, so even 0 ms handles events once.
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  } while (t.elapsed() < ms);
}

std::string RunCommand(const std::string& command) {
  std::string out;
  // If the command cannot be started the result is empty; its exit status is dropped.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace reportuitest
