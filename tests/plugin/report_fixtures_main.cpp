// telvanto_report_fixtures FOLDER: writes the report window's stored
// reports (data/reports/) from the phone log template of data/INITDATA.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "database/transaction/gdf_system.h"
#include "plugin/tlk_report_program.h"
#include "report_fixture.h"

// Returns 2 for a wrong argument count, 1 when writing throws, otherwise 0.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PHONELOG-TEMPLATE OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  RegisterTlkReportLayers();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Reads QT_QPA_PLATFORM as it is built, so the default must be set before; a value already in
  // the environment stays.
  QApplication app(argc, argv);
  std::string folder = argv[2];
  // WriteReportFixtures appends the file name directly, so "out" has to become "out/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  try {
    plugintest::WriteReportFixtures(folder, argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    ShutdownSystem();
    return 1;
  }
  ShutdownSystem();
  std::printf("%sAnrufliste.2Tl\n", folder.c_str());
  return 0;
}
