/*
 * Holds a report's data sets with two text lists keyed by data set name: the parameters to ask
 * for, and the SQL as the user wrote it. The name is the only link, so whoever renames a data set
 * must also call RenameParamPrompts and RenameExpressionSQL; a removal is followed up in
 * Notification. ApplyParamPrompts hands the listed parameters to the prompter and drops the
 * entries that cannot be asked.
 */
#include "designer/stream/runtime_datamodule.h"

#include "designer/stream/designer_routines.h"
#include "platform/component/class_builder.h"
#include "platform/data/dataset.h"
#include "platform/text.h"

namespace {

bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::AnsiSameText(s.substr(0, prefix.size()), prefix);
}

}  // namespace

const TClassInfo& TRuntimeDatamodule::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TRuntimeDatamodule>("TRuntimeDatamodule", &TDataModule::StaticClass())
          .Creatable()
          .Event("OnLoaded", &TRuntimeDatamodule::OnLoaded)
          .Object<TStrings>("ParamPromptList", [](const TRuntimeDatamodule& d) { return &d.paramPromptList_; },
                            &TRuntimeDatamodule::SetParamPromptList)
          .Object<TStrings>("ExpressionSQL", [](const TRuntimeDatamodule& d) { return &d.expressionSQL_; },
                            &TRuntimeDatamodule::SetExpressionSQL)
          .Build();
  return info;
}

TRuntimeDatamodule::TRuntimeDatamodule(TComponent* owner) : TDataModule(owner) {}

TRuntimeDatamodule::~TRuntimeDatamodule() = default;

void TRuntimeDatamodule::SetParamPromptList(TStrings* value) {
  if (value) paramPromptList_.Assign(value);
}

void TRuntimeDatamodule::SetExpressionSQL(TStrings* value) {
  if (value) expressionSQL_.Assign(value);
}

void TRuntimeDatamodule::Loaded() {
  TDataModule::Loaded();
  if (OnLoaded) OnLoaded(this);
}

void TRuntimeDatamodule::Notification(TComponent* component, TOperation operation) {
  TDataModule::Notification(component, operation);
  // Only a data set this module owns affects the lists, and they are left alone while the module
  // itself is being destroyed.
  if (operation != opRemove || IsDestroying() || !component || component->Owner() != this) return;
  if (!component->Is<TDataSet>() || component->Name().empty()) return;
  // The dot closes the name: removing "Orders" leaves "Orders2.From" in the list.
  const std::string prefix = component->Name() + ".";
  for (int i = paramPromptList_.Count(); i-- > 0;)
    if (StartsWithText(paramPromptList_.Strings(i), prefix)) paramPromptList_.Delete(i);
  const int line = expressionSQL_.IndexOfName(component->Name());
  if (line >= 0) expressionSQL_.Delete(line);
}

void TRuntimeDatamodule::AddParamPrompt(const TComponent* dataSet, const std::string& paramName) {
  if (!dataSet) return;
  const std::string entry = dataSet->Name() + "." + paramName;
  // Case is ignored, so "ORDERS.FROM" is not added beside "Orders.From".
  for (int i = 0; i < paramPromptList_.Count(); ++i)
    if (text::AnsiSameText(paramPromptList_.Strings(i), entry)) return;
  paramPromptList_.Add(entry);
}

void TRuntimeDatamodule::RenameParamPrompts(const std::string& oldName, const std::string& newName) {
  const std::string prefix = oldName + ".";
  for (int i = 0; i < paramPromptList_.Count(); ++i) {
    const std::string& entry = paramPromptList_.Strings(i);
    // Renaming "Q1" to "Orders" keeps the tail of "Q1.From" from position 2, ".From", and gives
    // "Orders.From".
    if (StartsWithText(entry, prefix)) paramPromptList_.SetStrings(i, newName + entry.substr(oldName.size()));
  }
}

void TRuntimeDatamodule::StoreExpressionSQL(const TComponent* dataSet, const TStrings& sql) {
  if (!dataSet) return;
  std::string joined;
  for (int i = 0; i < sql.Count(); ++i) {
    if (i > 0) joined += "\r\n";
    joined += sql.Strings(i);
  }
  // Each data set has one line, so the breaks must be escaped: "SELECT *" and "FROM T" are stored
  // as "SELECT *\~nFROM T".
  expressionSQL_.SetValues(dataSet->Name(), EscapeLineBreaks(joined));
}

void TRuntimeDatamodule::RenameExpressionSQL(const std::string& oldName, const std::string& newName) {
  // The names are compared exactly, so a change of case alone still rewrites the line.
  if (oldName.empty() || oldName == newName) return;
  const int line = expressionSQL_.IndexOfName(oldName);
  if (line < 0) return;
  // The value is taken in its stored, escaped form and goes back unchanged.
  const std::string value = expressionSQL_.ValueFromIndex(line);
  if (value.empty()) return;
  expressionSQL_.SetStrings(line, newName + "=" + value);
}

void TRuntimeDatamodule::ApplyParamPrompts(const TParamPrompter& prompter) {
  for (int i = paramPromptList_.Count(); i-- > 0;) {
    if (i >= paramPromptList_.Count()) continue;
    // A copy, so the text stays valid if the prompter changes the list.
    const std::string entry = paramPromptList_.Strings(i);
    const auto dot = entry.find('.');
    // "Orders.From" splits at position 6 into "Orders" and "From". Without a dot the whole entry
    // is the data set's name, and the parameter name passed on is empty.
    auto* dataSet = component::DynamicCast<TDataSet>(FindComponent(entry.substr(0, dot)));
    bool keep = dataSet && prompter;
    if (keep) {
      try {
        prompter(*dataSet, dot == std::string::npos ? std::string() : entry.substr(dot + 1));
      } catch (...) {
        // The exception ends here: this entry goes, and the remaining parameters are still asked
        // for.
        keep = false;
      }
    }
    if (!keep) paramPromptList_.Delete(i);
  }
}
