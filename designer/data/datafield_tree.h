#pragma once
// The model of the designer's data-field list: one node per usable data
// source with its shown fields below, the field as each node's data. The
// data-field window shows it and drags it: the drag's source is this
// control, recognised by its name, "DatafieldListbox", by the bands, the
// report and the selection frame; the drop makes an element of the field
// its selected node holds.

#include <string>
#include <vector>

#include "platform/component/control.h"

class TDataSource;
class TField;

struct TDatafieldNode {
  std::string Caption;
  TDataSource* Source = nullptr;  // top nodes
  TField* Field = nullptr;        // field nodes
  std::vector<TDatafieldNode> Children;
};

class TDatafieldTree : public TControl {
  TV_CLASS(TDatafieldTree)
public:
  explicit TDatafieldTree(TComponent* owner);
  const std::vector<TDatafieldNode>& Nodes() const { return nodes_; }
  void SetNodes(std::vector<TDatafieldNode> nodes);
  // The field of the selected node; null for none or a top node.
  TField* SelectedField() const { return selected_; }
  // Selects the field node of field (null: no selection).
  void SelectField(TField* field);
  // Selects the field node captioned caption below the top node source.
  bool SelectFieldByCaption(const std::string& source, const std::string& caption);
  bool Empty() const { return nodes_.empty(); }

private:
  std::vector<TDatafieldNode> nodes_;
  TField* selected_ = nullptr;
};
