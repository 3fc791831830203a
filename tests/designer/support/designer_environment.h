#pragma once
// The environment of the designer tests: an offscreen QGuiApplication (the
// report engine measures text), the virtual printer alone, a temporary
// folder, and a manual clock.

#include <string>
#include <vector>

class TComponent;
class TDataSource;

namespace designertest {

// A temporary folder of the test binary, removed at its end.
const std::string& TempDir();
// The virtual printer's PDF folder.
const std::string& PdfDir();
// An open text table name (header lines, then rows) in TempDir(), owned by
// owner, with its data source "<name>Source".
TDataSource* TextTable(TComponent* owner, const std::string& name, const std::string& header,
                       const std::vector<std::string>& rows);

}  // namespace designertest
