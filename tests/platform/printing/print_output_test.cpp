#include "platform/printing/print_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using printing::TPrintOutput;

namespace {

using Files = std::vector<std::string>;

// A window's scope that hands its work on to a designer: the designer's own
// scope takes the file (and names it), the window's scope sees it only when
// it asks to; a scope in between that does not ask is skipped, and each
// scope that saw the file is told of it once.
TEST(PrintOutputTest, AnOuterScopeThatAsksSeesTheFilesOfTheScopesInside) {
  TPrintOutput window;
  window.SetSeesInnerScopes(true);
  Files windowTold;
  window.SetOnFile([&](const std::string& f) { windowTold.push_back(f); });
  TPrintOutput between;
  {
    TPrintOutput designer("Anrufliste");
    Files designerTold;
    designer.SetOnFile([&](const std::string& f) { designerTold.push_back(f); });
    TPrintOutput::NoteFile("/pdf/Anrufliste.pdf");
    EXPECT_EQ(designer.Files(), Files{"/pdf/Anrufliste.pdf"});
    EXPECT_EQ(designerTold, Files{"/pdf/Anrufliste.pdf"});
  }
  EXPECT_TRUE(between.Files().empty());
  EXPECT_EQ(window.Files(), Files{"/pdf/Anrufliste.pdf"});
  EXPECT_EQ(windowTold, Files{"/pdf/Anrufliste.pdf"});

  // The innermost scope itself takes a file once, whether it asks or not.
  TPrintOutput::NoteFile("/pdf/Zweite.pdf");
  EXPECT_EQ(between.Files(), Files{"/pdf/Zweite.pdf"});
  EXPECT_EQ(window.Files(), (Files{"/pdf/Anrufliste.pdf", "/pdf/Zweite.pdf"}));
  EXPECT_EQ(window.LastFile(), "/pdf/Zweite.pdf");

  // Without asking, an outer scope keeps to its own files.
  window.SetSeesInnerScopes(false);
  {
    TPrintOutput inner;
    TPrintOutput::NoteFile("/pdf/Dritte.pdf");
    EXPECT_EQ(inner.Files(), Files{"/pdf/Dritte.pdf"});
  }
  EXPECT_EQ(window.Files().size(), 2u);
  EXPECT_EQ(windowTold.size(), 2u);
}

}  // namespace
