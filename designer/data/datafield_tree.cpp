/*
 * Holds a two-level node list and remembers the selection as a bare field pointer, set or cleared
 * by two lookups.
 */
#include "designer/data/datafield_tree.h"

#include "platform/component/class_builder.h"

const TClassInfo& TDatafieldTree::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TDatafieldTree>("TDatafieldTree", &TControl::StaticClass()).Build();
  return info;
}

TDatafieldTree::TDatafieldTree(TComponent* owner) : TControl(owner) {}

void TDatafieldTree::SetNodes(std::vector<TDatafieldNode> nodes) {
  nodes_ = std::move(nodes);
  // The old selection may name a field that the new nodes no longer hold.
  selected_ = nullptr;
}

void TDatafieldTree::SelectField(TField* field) {
  selected_ = nullptr;
  for (const auto& top : nodes_)
    for (const auto& node : top.Children)
      if (field && node.Field == field) selected_ = field;
}

bool TDatafieldTree::SelectFieldByCaption(const std::string& source, const std::string& caption) {
  // Top nodes may share a caption: the search goes on until one has a matching child.
  for (const auto& top : nodes_) {
    if (top.Caption != source) continue;
    for (const auto& node : top.Children)
      if (node.Caption == caption) {
        selected_ = node.Field;
        return true;
      }
  }
  selected_ = nullptr;
  return false;
}
