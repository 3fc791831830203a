/*
 * Adapts the engine's expression builder to the designer: the base class builds the widgets, then
 * the constructor replaces captions and positions, and the overrides decide which data sets,
 * fields and functions are listed and how inserted text is spelled. Test messages go through
 * DesignerValidationError, whether they come from the dialog or from DesignerExpressionError,
 * which tests an expression without a window. Error texts are built in cp1252, so literals with
 * umlauts are converted from UTF-8 first. The designer pointer may be null; the data set list is
 * then empty.
 */
#include "designer/ui/brd_expression_builder.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <map>

#include "designer/elements/design_report.h"
#include "designer/elements/shared_routines.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/widget_language_target.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/text.h"
#include "report/function_library.h"
#include "report/ui/br_builder_logic.h"

namespace {

// The engine's captions and the designer's for them.
const std::map<QString, QString>& GermanTexts() {
  static const std::map<QString, QString> texts{
      {"Expression Builder", "Berechneter Ausdruck"},
      {"Enter expression:", "Ausdruck:"},
      {"Insert at cursor position", "An Cursorposition einfügen"},
      {"&Database field", "&Datenfeld"},
      {"&Function", "&Funktion"},
      {"&Variable", "&Variable"},
      {"And", "UND"},
      {"Or", "ODER"},
      {"&Clear", "Löschen"},
      {"Valida&te", "Prüfen"},
      {"Cancel", "Abbrechen"},
      {"Insert database field in expression", "Datenfeld in Ausdruck einfügen"},
      {"Select dataset", "Tabelle auswählen"},
      {"Available fields", "Verfügbare Felder"},
      {"Select function", "Funktion auswählen"},
      {"Category", "Kategorie"},
      {"Available functions", "Verfügbare Funktionen"},
      {"Continue", "Weiter"},
      {"Enter parameters for function", "Parameter für Funktion eingeben"},
      {"Select variable", "Variable auswählen"},
      {"Value :", "Wert:"},
      {"&Modify variables", "Variable ändern"},
  };
  return texts;
}

// Captions by position: entry i replaces the text of row i in the base's category list, so the
// order must follow that list.
const char* const kCategories[] = {"Alle",     "Datum/Zeit", "Mathematisch", "Statistik",
                                   "Datenbank", "Logisch",    "Information",  "Andere"};

// Looks up each W below root by its exact current text, ampersand included, and leaves texts
// without an entry unchanged. Group boxes need their own branch because their caption is a title,
// not a text.
template <typename W>
void Translate(QWidget* root) {
  for (W* w : root->findChildren<W*>()) {
    if constexpr (std::is_same_v<W, QGroupBox>) {
      if (auto it = GermanTexts().find(w->title()); it != GermanTexts().end()) w->setTitle(it->second);
    } else {
      if (auto it = GermanTexts().find(w->text()); it != GermanTexts().end()) w->setText(it->second);
    }
  }
}

}  // namespace

TBRDExpressionBuilder::TBRDExpressionBuilder(TBRepDesigner* designer, TBREvEnvironment* environment, QWidget* parent)
    : TBRExpressionBuilder(nullptr, environment, parent), designer_(designer) {
  setObjectName("BRDExpressionBuilder");
  setWindowTitle("Berechneter Ausdruck");
  Translate<QLabel>(this);
  Translate<QAbstractButton>(this);
  Translate<QGroupBox>(this);
  QListWidget* categories = List("CategoryList");
  // The bound 8 is the length of kCategories; further rows would keep the base's caption.
  for (int i = 0; i < categories->count() && i < 8; ++i) categories->item(i)->setText(kCategories[i]);
  // A bigger edit, the rest of the main page below it.
  QWidget* main = Pages()->widget(0);
  Heading()->setGeometry(20, 10, 365, 20);
  Edit()->setGeometry(20, 36, 365, 125);
  main->findChild<QGroupBox*>("InsertGroup")->setGeometry(20, 170, 365, 120);
  // Four buttons 86 wide at steps of 93 start at 20, 113, 206 and 299, so the last one ends at
  // 385, in line with the edit's right edge (20 + 365).
  int x = 20;
  for (const char* name : {"ClearButton", "ValidateButton", "OKButton", "CancelButton"}) {
    Button(name)->setGeometry(x, 300, 86, 26);
    x += 93;
  }
  resize(430, 420);
  // A double-click in a list is its page's OK.
  connect(List("FieldList"), &QListWidget::itemDoubleClicked, this, [this] { Button("FieldOKButton")->click(); });
  connect(List("FunctionList"), &QListWidget::itemDoubleClicked, this,
          [this] { Button("ContinueButton")->click(); });
  // Called here because virtual calls made while the base constructor runs do not reach this
  // class's ListFunction and SortFunctions.
  ShowFunctions(0);
  // Must follow Translate, which finds widgets by their English text and would miss those a
  // language file had already renamed.
  LoadFormLanguage(this, "BRDExpressionBuilder");
}

std::vector<std::pair<std::string, TDataSet*>> TBRDExpressionBuilder::BuilderDataSets() {
  return DesignerBuilderDataSets(designer_);
}

bool TBRDExpressionBuilder::ListField(TField* field, std::string& caption) {
  if (!field->Visible() || field->FieldName().starts_with("__")) return false;
  bool show = true;
  // The handler gets show preset to true, so one that leaves it alone keeps the field in the list.
  if (designer_ && designer_->OnShowDatafield) designer_->OnShowDatafield(field, show);
  if (!show) return false;
  // A field NR labelled Number is listed as "NR  (Number)", one without its own label as "NR".
  caption = field->FieldName();
  // DisplayLabel answers the name when no label is set.
  if (field->DisplayLabel() != field->FieldName()) caption += "  (" + field->DisplayLabel() + ")";
  return true;
}

bool TBRDExpressionBuilder::ListFunction(const TBRLibraryEntry& entry, int category) {
  // Categories above "Andere" hold the designer's own colour functions.
  if (!entry.ArgTypes.empty() && (entry.ArgTypes[0] < '0' || entry.ArgTypes[0] > '7')) return false;
  // An entry with empty ArgTypes skips the test above and is left to the base's decision.
  return TBRExpressionBuilder::ListFunction(entry, category);
}

std::string TBRDExpressionBuilder::JoinArguments(const std::string& name, const std::vector<std::string>& arguments) {
  // No arguments means no parentheses either; Max with A and B becomes "Max(A, B)".
  if (arguments.empty()) return name;
  std::string out = name + "(";
  for (std::size_t i = 0; i < arguments.size(); ++i) out += (i > 0 ? ", " : "") + arguments[i];
  return out + ")";
}

// GermanTexts renames the And and Or buttons, so their captions arrive here as UND and ODER; a
// change to those entries needs the same change here. Not has no entry and keeps its caption.
std::string TBRDExpressionBuilder::OperatorText(const std::string& caption) {
  if (caption == "Not") return " not ";
  if (caption == "UND") return " and ";
  if (caption == "ODER") return " or ";
  return TBRExpressionBuilder::OperatorText(caption);
}

bool TBRDExpressionBuilder::RunNestedBuilder(const std::string& heading, std::string& expr) {
  return ExecuteDesignerExpressionBuilder(heading, expr, designer_, LocalEnvironment(), this);
}

std::string TBRDExpressionBuilder::ValueText(const std::string& expression) { return "Wert: " + expression; }

void TBRDExpressionBuilder::ShowValidation(const std::string& message) {
  // An empty error means that message is a result, which is shown unchanged as information.
  const std::string error = DesignerValidationError(message, Expression());
  const TMsgDlgType type = error.empty() ? TMsgDlgType::mtInformation : TMsgDlgType::mtError;
  const std::string& text = error.empty() ? message : error;
  ShowDesignerMessage(text, type, {TMsgDlgBtn::mbOK});
}

std::string DesignerValidationError(const std::string& message, const std::string& expression) {
  static const std::string kError = "ERROR: ";
  // "ERROR: " alone is an empty text as the result, not a fault.
  if (!message.starts_with(kError) || message.size() == kError.size()) return {};
  const std::string fault = message.substr(kError.size());
  std::string text = text::Utf8ToCp1252("Der Ausdruck enthält einen Fehler:\n");
  static const std::string kUnknown = "Unknown function : ";
  if (fault.starts_with(kUnknown)) {
    std::string name = fault.substr(kUnknown.size());
    // The evaluator may give the name in capitals: show it as the user wrote it.
    const std::string upper = text::AnsiUpper(expression);
    // For the fault name NAM and the expression "Nam + 1" the match is at 0 and the name shown
    // becomes "Nam". The position found in upper carries over to expression only if upper-casing
    // keeps the length. An empty name is excluded because find would match it at 0.
    if (const auto at = upper.find(text::AnsiUpper(name)); !name.empty() && at != std::string::npos)
      name = expression.substr(at, name.size());
    return text + "Unbekanntes Datenfeld oder unbekannte Funktion \"" + name + "\".\n\n" +
           text::Utf8ToCp1252("Die Felder der Tabellen zeigt \"Datenfeld\" unter \"Verfügbare Felder\"; "
                              "von dort eingefügt, ist ein Feldname richtig geschrieben.");
  }
  static const std::pair<const char*, const char*> kTexts[] = {
      {"Cannot divide by 0", "Division durch 0."},
      {"Invalid use of NOT", "NOT ist hier nicht erlaubt."},
  };
  for (const auto& [english, german] : kTexts)
    if (fault == english) return text + german;
  // Faults without a German text keep the evaluator's wording behind the German heading.
  return text + fault;
}

std::vector<std::pair<std::string, TDataSet*>> DesignerBuilderDataSets(TBRepDesigner* designer) {
  std::vector<std::pair<std::string, TDataSet*>> out;
  if (!designer || !designer->BReport()) return out;
  std::vector<TDataSource*> sources;
  CollectReportDataSources(designer->BReport(), sources);
  // Sources without a data set are skipped; two sources on one data set give two entries, as
  // nothing here removes duplicates.
  for (TDataSource* source : sources)
    if (source && source->DataSet()) out.emplace_back(source->DataSet()->Name(), source->DataSet());
  return out;
}

std::string DesignerExpressionError(TBRepDesigner* designer, const std::string& expression) {
  TBRDataSetList list;
  for (const auto& [name, dataSet] : DesignerBuilderDataSets(designer)) list.push_back(dataSet);
  std::string message;
  try {
    message = BRValidateExpression(expression, nullptr, list);
  } catch (const std::exception& e) {
    // A named expression of the environment that does not prepare: the
    // expression cannot be tested, which is its fault as the user sees it.
    message = "ERROR: " + ExceptionTextCp1252(e);
  }
  // A thrown error was given the "ERROR: " prefix above, so it takes the same path as a returned
  // one.
  return DesignerValidationError(message, expression);
}

bool ExecuteDesignerExpressionBuilder(const std::string& heading, std::string& expr, TBRepDesigner* designer,
                                      TBREvEnvironment* environment, QWidget* parentPanel) {
  // The builder lives on the stack, so its destructor also takes it out of parentPanel's children
  // on return.
  TBRDExpressionBuilder builder(designer, environment, parentPanel);
  return RunExpressionBuilder(builder, heading, expr, parentPanel);
}
