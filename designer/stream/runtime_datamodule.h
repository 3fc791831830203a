#pragma once
// The data module a report definition carries: the report's data sets, the
// query parameters the user is asked for before printing, and each query's
// SQL as the user wrote it (with expressions).

#include <functional>
#include <string>

#include "platform/component/control.h"
#include "platform/component/strings.h"

class TDataSet;

// Asks the user for one parameter of a data set; raises when it cannot.
using TParamPrompter = std::function<void(TDataSet& dataSet, const std::string& paramName)>;

class TRuntimeDatamodule : public TDataModule {
  TV_CLASS(TRuntimeDatamodule)
public:
  explicit TRuntimeDatamodule(TComponent* owner);
  ~TRuntimeDatamodule() override;

  TEvent<void(TObject*)> OnLoaded;
  // "DataSetName.ParamName" per line; assigning copies the lines.
  TStrings* ParamPromptList() { return &paramPromptList_; }
  void SetParamPromptList(TStrings* value);
  // "DataSetName=SQL" with every CR LF written as "\~n"; assigning copies.
  TStrings* ExpressionSQL() { return &expressionSQL_; }
  void SetExpressionSQL(TStrings* value);

  void AddParamPrompt(const TComponent* dataSet, const std::string& paramName);
  void RenameParamPrompts(const std::string& oldName, const std::string& newName);
  // An empty text removes the data set's line.
  void StoreExpressionSQL(const TComponent* dataSet, const TStrings& sql);
  void RenameExpressionSQL(const std::string& oldName, const std::string& newName);
  // Asks for every listed parameter, the last first. An entry goes when its
  // data set is not here, when there is nobody to ask (no prompter) or when
  // asking raises.
  void ApplyParamPrompts(const TParamPrompter& prompter = nullptr);

  void Loaded() override;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  TStringList paramPromptList_;
  TStringList expressionSQL_;
};
