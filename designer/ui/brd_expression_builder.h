#pragma once
// The designer's expression builder: the engine's builder with German
// texts over the data sources of the designer's report. Fields are listed
// by the designer's filter with their display labels, the colour functions
// of the designer stay out of the function list, arguments are joined with
// ", " and every argument's "..." opens another designer builder.

#include <string>
#include <utility>
#include <vector>

#include "report/ui/br_expression_builder.h"

class TBRepDesigner;

class TBRDExpressionBuilder : public TBRExpressionBuilder {
  Q_OBJECT
public:
  TBRDExpressionBuilder(TBRepDesigner* designer, TBREvEnvironment* environment, QWidget* parent = nullptr);

  TBRepDesigner* Designer() const { return designer_; }

protected:
  std::vector<std::pair<std::string, TDataSet*>> BuilderDataSets() override;
  bool ListField(TField* field, std::string& caption) override;
  bool ListFunction(const TBRLibraryEntry& entry, int category) override;
  bool SortFunctions() const override { return true; }
  std::string JoinArguments(const std::string& name, const std::vector<std::string>& arguments) override;
  std::string OperatorText(const std::string& caption) override;
  bool RunNestedBuilder(const std::string& heading, std::string& expr) override;
  bool RefillOnActivation() const override { return true; }
  std::string ValueText(const std::string& expression) override;
  void ShowValidation(const std::string& message) override;

private:
  TBRepDesigner* designer_;
};

// The German error text of the builder's test message ("ERROR: " and the
// evaluator's message) for expression; empty when message tells no error.
// An unknown name is given as written in expression, with a pointer to the
// data-field list.
std::string DesignerValidationError(const std::string& message, const std::string& expression);

// The data sets the designer's builder lists and tests against: the data set
// of each data source of the designer's report, by name.
std::vector<std::pair<std::string, TDataSet*>> DesignerBuilderDataSets(TBRepDesigner* designer);

// The check of "Prüfen" without the builder: the German error text of
// expression over the designer's data sets, empty when it has no fault.
std::string DesignerExpressionError(TBRepDesigner* designer, const std::string& expression);

// Runs the designer's builder on expr: true on OK with expr on one line (CR
// LF pairs removed), false with an empty expr otherwise. With parentPanel the
// builder fills that panel without a border.

bool ExecuteDesignerExpressionBuilder(const std::string& heading, std::string& expr, TBRepDesigner* designer,
                                      TBREvEnvironment* environment, QWidget* parentPanel = nullptr);
