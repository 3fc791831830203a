/*
 * Names a report's print after its file and turns the PDF files written into a status text.
 */
#include "report/br_print_output.h"

#include <QStringList>

#include "platform/files.h"
#include "platform/printing/print_output.h"
#include "platform/text.h"

std::string BRDocumentNameOfFile(const std::string& reportFileName) {
  return platform::ChangeFileExt(platform::ExtractFileName(reportFileName), "");
}

// The output object is created before print runs and asked for its files afterwards, while it
// still exists; it has to span the whole call.
std::vector<std::string> BRPrintNamed(const std::string& reportFileName, const std::function<void()>& print) {
  printing::TPrintOutput output(BRDocumentNameOfFile(reportFileName));
  print();
  return output.Files();
}

QString BRPrintedFilesText(const std::vector<std::string>& files) {
  QStringList lines;
  for (const std::string& file : files)
    lines << QStringLiteral("Als PDF gespeichert: ") + text::Utf8ToQString(file);
  return lines.join(QLatin1Char('\n'));
}
