/*
 * Takes a report from table data through a printed PDF to figures a test can compare. The table's
 * file, the saved definition and the PDF are passed on by path, and the definition goes through a
 * memory stream before it reaches its file. CommandOutput runs a shell tool; PdfPageSize calls it
 * and parses the reply, while FindWordBox parses text its caller has already fetched.
 */
#include "dialog_print_support.h"

#include <cstdio>
#include <fstream>

#include "designer/engine/designer_settings_file.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/runtime_datamodule.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/report_printer_dialog.h"
#include "platform/component/class_registry.h"
#include "platform/component/stream.h"
#include "platform/data/data_source.h"
#include "texttable/txt_dataset.h"
#include "ui_environment.h"

namespace propdlgtest {

std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

TtxtDataset* OpenTextTable(TBRepDesigner& designer, const std::string& name, const std::string& content) {
  RegisterClass(TtxtDataset::StaticClass());
  const std::string dir = designeruitest::TempDir() + "/";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before Open reads it.
  std::ofstream(dir + name + ".tlk", std::ios::binary) << content;
  TRuntimeDatamodule* module = designer.DatamoduleAt(0);
  auto* table = new TtxtDataset(module);
  table->SetName(name);
  table->SetDatabaseName(dir);
  table->SetTableName(name + ".tlk");
  table->Open();
  auto* source = new TDataSource(module);
  source->SetName(name + "Source");
  source->SetDataSet(table);
  return table;
}

std::string PrintSavedDefinition(TBRepDesigner& designer, const std::string& title, std::string& messages) {
  SetDesignerSettingsFileName(designeruitest::TempDir() + "/NO_BRDESIGN.INI");
  const std::string path = designeruitest::TempDir() + "/" + title + ".BR2";
  {
    TMemoryStream stream;
    if (!designer.WriteReportStream(stream)) return {};
    std::ofstream(path, std::ios::binary) << stream.DataString();
  }
  const std::string pdf = designeruitest::PdfDir() + "/" + title + ".pdf";
  // Removes the PDF of an earlier run, which could otherwise be taken for this one's.
  std::remove(pdf.c_str());
  auto host = component::MakeOwned<TForm>();
  host->SetName("HostWindow");
  TReportPrinterDialog printer(host.get());
  // Answers each message with OK and collects its text, one message to a line, so no message box
  // waits for a user.
  ScopedShowMessageHook shown([&](const TMessageText& message, TMsgDlgType, TMsgDlgButtons, int) {
    messages += message.Cp1252() + "\n";
    return mrOk;
  });
  return printer.PrintReportFile(path) ? pdf : std::string{};
}

bool PdfPageSize(const std::string& pdf, double& width, double& height, std::string& info) {
  info = CommandOutput("pdfinfo '" + pdf + "'");
  const auto size = info.find("Page size:");
  return size != std::string::npos && std::sscanf(info.c_str() + size, "Page size: %lf x %lf", &width, &height) == 2;
}

bool FindWordBox(const std::string& bbox, const std::string& word, WordBox& box) {
  // The angle brackets make the match a whole word: "Sum" does not find ">Summe<". The first match
  // counts, and rfind goes back from it to its own opening tag.
  const auto at = bbox.find(">" + word + "<");
  if (at == std::string::npos) return false;
  const auto tag = bbox.rfind("<word", at);
  return tag != std::string::npos &&
         std::sscanf(bbox.c_str() + tag, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &box.xMin,
                     &box.yMin, &box.xMax, &box.yMax) == 4;
}

}  // namespace propdlgtest
