#pragma once
// The element settings: name, hint, position and size, the lock flags and
// the two band-related layout switches of one element or of the whole
// selection. With several elements a box shows what they share and stays
// grayed where they differ; OK writes only what the dialog decided, so a
// width set for several elements leaves their locks and switches alone.

#include <vector>

#include "designer/ui/brd_property_form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class TBRepDesigner;
class TControl;
class TdcCustomMaskEdit;

class TBlockForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TBlockForm(QWidget* owner, TBRepDesigner& designer, TControl* element);

  void LoadFrom() override;
  void StoreTo() override;

  QLineEdit* NameEdit;
  QLabel* HintLabel;
  QLineEdit* HintEdit;
  TdcCustomMaskEdit* LeftEdit;
  TdcCustomMaskEdit* TopEdit;
  TdcCustomMaskEdit* WidthEdit;
  TdcCustomMaskEdit* HeightEdit;
  QCheckBox* BlockChangeBox;
  QCheckBox* BlockEditBox;
  QCheckBox* BlockMoveBox;
  QCheckBox* BlockResizeBox;
  QCheckBox* BlockDeleteBox;
  QCheckBox* FixBottomBox;
  QCheckBox* StretchHeightBox;

private:
  // The elements OK writes to: the element, or the whole selection.
  std::vector<TControl*> Targets() const;
  bool Several() const;
  void Rename();
  // False after a value that does not convert (the rest stays unset).
  bool StoreSize(TControl* element);
  void FollowLocks();

  TBRepDesigner& designer_;
  TControl* element_;
};

// The element settings for element (always true).
bool EditElementSettings(TBRepDesigner& designer, TControl* element);
