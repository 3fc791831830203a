#pragma once
// Columns of a query: expressions over the records of one item class, each
// with a name and the field class that holds its values in a result set.
// A selection compiles its column texts through the process-wide query
// parser with the item class as context.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/expression/expression_node.h"

class TGdfItemClass;
class TGdfField;

namespace database {
// The field a field node reads (evaluated first when needed); nullptr for
// any other node.
TGdfField* FieldOfNode(TvNode* node);
}  // namespace database

class TGdfColumn {
public:
  TGdfColumn() = default;
  // "expression AS name", or an expression named after its field (a plain
  // field) or defaultName, compiled over itemClass's words.
  TGdfColumn(const std::string& text, const std::string& defaultName, TGdfItemClass* itemClass = nullptr);
  ~TGdfColumn();
  TGdfColumn(const TGdfColumn&) = delete;
  TGdfColumn& operator=(const TGdfColumn&) = delete;

  // nullptr when the text gave no usable expression.
  TvNode* Expression() const { return expression_; }
  // An expression owned elsewhere (not freed with the column).
  void SetSharedExpression(TvNode* node);
  // A column that reads the field, named after it.
  void SetField(TGdfField* field);
  bool Shared() const { return shared_; }

  std::string Name;
  // Type identifier of the parser (2, 3, 4, 6, 7, 15 or a field type).
  std::uint16_t ResultType = 0;
  // "TGdfIntegerField", "TGdfCharField", ...; empty when no class fits.
  std::string FieldClass;

  // The field class for a compiled expression (empty when none fits).
  static std::string FieldClassFor(const TvNode& node, std::uint16_t resultType);
  // Whether a compiled expression of the type can be a column.
  static bool UsableType(std::uint16_t resultType);

private:
  void Compile(const std::string& expressionText, const std::string& defaultName);
  TGdfItemClass* itemClass_ = nullptr;
  std::unique_ptr<TvNode> owned_;
  TvNode* expression_ = nullptr;
  bool shared_ = false;
};

using TDynamicColumnArray = std::vector<std::unique_ptr<TGdfColumn>>;

class TGdfColumnSelection {
public:
  // highIndex -1: an empty selection; otherwise names[0..highIndex] are
  // column texts ("*" alone: every field of the class).
  TGdfColumnSelection(TGdfItemClass* itemClass, int highIndex, const std::vector<std::string>& names);

  void AddColumns(const std::vector<std::string>& names, int highIndex);
  // Compiles the columns with itemClass as the parser's context.
  void SetClass(TGdfItemClass* itemClass, const std::vector<std::string>& names, int highIndex);
  void EnsureNames();
  void BuildNames();

  int Count() const { return static_cast<int>(columns_.size()); }
  TGdfColumn* Column(int i) const { return columns_[static_cast<std::size_t>(i)].get(); }
  TGdfItemClass* ItemClass() const { return itemClass_; }
  // Distinct column names in column order (after EnsureNames).
  const std::vector<std::string>& ColumnNames() const { return names_; }
  // Column of a name (case-insensitive), -1 when none.
  int IndexOfName(const std::string& name);

private:
  TDynamicColumnArray columns_;
  TGdfItemClass* itemClass_ = nullptr;
  std::vector<std::string> names_;
  // Sorted (case-insensitive) name -> column for lookups.
  std::vector<std::pair<std::string, int>> sorted_;
  bool namesBuilt_ = false;
};
