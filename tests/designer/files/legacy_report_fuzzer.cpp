// libFuzzer target of the older-format reader: every input is read into a
// design report by a print-only loader; the reader must answer (True,
// False or the platform's read error) without a crash, a leak or more
// memory than the input warrants. With TELVANTO_FUZZ_CORPUS_OUT set, the
// start writes the builders' files there as the seed corpus.

#include <QGuiApplication>
#include <cstdlib>
#include <fstream>
#include <string>

#include "database/transaction/system_hooks.h"
#include "designer/engine/rep_designer.h"
#include "designer/functions/function_hooks.h"
#include "designer/files/legacy_report_reader.h"
#include "designer/stream/runtime_messages.h"
#include "report/br_bands.h"
#include "tests/designer/files/legacy_file_builder.h"

namespace {

void WriteSeeds(const std::string& folder) {
  using namespace legacytest;
  const TOlderFile file;
  const std::vector<std::string> seeds = {
      file.Bytes(),
      file.Bytes(0x8001),
      TBytes().U16(1030).U16(256).Data + file.elements,
      TBytes().U16(1030).Raw(SettingsBlock(InchRecord(0xFFFF), SettingsTail("Tabelle1"), 300)).U16(256).U8(0).Data,
  };
  for (std::size_t i = 0; i < seeds.size(); ++i)
    std::ofstream(folder + "/seed" + std::to_string(i), std::ios::binary) << seeds[i];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  RegisterLegacyReportClasses();
  ShowMessageHook = [](const TMessageText&, TMsgDlgType, TMsgDlgButtons, int) { return static_cast<int>(mrOk); };
  if (const char* out = std::getenv("TELVANTO_FUZZ_CORPUS_OUT")) WriteSeeds(out);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto form = component::MakeOwned<TForm>();
  form->SetName("FuzzForm");
  auto* report = new TDesignBandReport(form.get());
  report->SetName("BandReport");
  auto* loader = new TBRDLoader(form.get());
  loader->SetBReport(report);
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  try {
    ReadLegacyReport(stream, loader, report, form.get(), report, "");
  } catch (const Exception&) {
    // The platform's read error of a definition without components.
  }
  return 0;
}
