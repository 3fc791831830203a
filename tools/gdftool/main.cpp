// gdftool FILE COMMAND ...: one command on an object database file per
// call (gdftool --help lists them). An error prints its message on stderr
// and exits 1; a wrong call adds the list of commands.

#include <iostream>
#include <string>
#include <vector>

#include "database/transaction/system_hooks.h"
#include "platform/exception.h"
#include "platform/text.h"
#include "tools/gdftool/gdf_tool.h"

int main(int argc, char** argv) {
  // Arguments arrive as the system's UTF-8 (the tool converts the names
  // and values it hands to the database).
  const std::vector<std::string> args(argv + 1, argv + argc);
  database::RegisterTransactionLayer();
  try {
    TGdfTool tool(std::cout);
    const int code = tool.Run(args);
    std::cout.flush();
    return code;
  } catch (const EGdfToolUsage& e) {
    std::cerr << ExceptionTextUtf8(e) << "\n\n" << TGdfTool::Usage();
  } catch (const std::exception& e) {
    // Messages are engine text; the library's own are ASCII.
    std::cerr << ExceptionTextUtf8(e) << "\n";
  }
  return 1;
}
