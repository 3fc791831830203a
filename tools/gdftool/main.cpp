// gdftool FILE COMMAND ...: one command on an object database file per
// call (gdftool --help lists them). An error prints its message on stderr
// and exits 1; a wrong call adds the list of commands.

#include <iostream>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/text.h"
#include "tools/gdftool/gdf_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  // Arguments arrive as UTF-8; the database works in Windows-1252.
  for (int i = 1; i < argc; ++i) args.push_back(text::Utf8ToCp1252(argv[i]));
  try {
    TGdfTool tool(std::cout);
    const int code = tool.Run(args);
    std::cout.flush();
    return code;
  } catch (const EGdfToolUsage& e) {
    std::cerr << text::Cp1252ToUtf8(e.what()) << "\n\n" << TGdfTool::Usage();
  } catch (const Exception& e) {
    std::cerr << text::Cp1252ToUtf8(e.what()) << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
  }
  return 1;
}
