// The designer's reports in a program that links the elements layer but
// not the functions layer above it: making a report says which
// registration is missing instead of leaving its expressions without the
// designer's functions until the first run.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "designer/elements/label_report.h"
#include "platform/component/component.h"
#include "platform/exception.h"
#include "virtual_printer_environment.h"

namespace {

TEST(DesignerWithoutFunctions, MakingAReportNamesTheMissingLayer) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::unique_ptr<QGuiApplication> app = testsupport::MakeGuiApplication("test_designer_without_functions");
  const std::string expected =
      "The report designer's functions layer is not registered: the program must call "
      "RegisterDesignerFunctionsLayer() (designer/functions) at its start";
  EXPECT_EQ(MissingDesignerFunctionsMessage(), expected);
  auto owner = component::MakeOwned<TComponent>();
  try {
    component::Create<TEBandRep>(owner.get());
    ADD_FAILURE() << "a report was made without the designer's functions";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), expected);
  }
  // Nothing half-made stays with the owner.
  EXPECT_EQ(owner->ComponentCount(), 0);
}

}  // namespace
