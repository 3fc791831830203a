#pragma once
// TdcInplaceEdit: the data-aware grid's cell editor. A frameless editor over
// the current cell, word-wrapped with dgWordWrap, that never takes Enter.
// With a picture mask whose grid-edit flag is on, typed characters pass the
// picture check of the edit controls before they reach the text.

#include <memory>
#include <string>

#include "controls/custom_grid.h"

class TdcCustomDBGrid;

class TdcInplaceEdit : public TInplaceEdit {
public:
  explicit TdcInplaceEdit(TdcCustomDBGrid* grid);
  ~TdcInplaceEdit() override;

  // The mask of the current field ("" = none) and its flags.
  void SetPicture(const std::string& mask, bool autoFill, bool gridEdit);
  const std::string& Mask() const { return mask_; }
  bool AutoFill() const { return autoFill_; }
  bool GridEdit() const { return gridEdit_; }
  bool AllowInvalidExit() const { return allowInvalidExit_; }
  void SetAllowInvalidExit(bool v) { allowInvalidExit_ = v; }
  // The mask check of the current text (no mask or grid-edit off: passes).
  bool TextPasses();

protected:
  void focusInEvent(QFocusEvent* event) override;
  bool EditKeyPress(QKeyEvent* event) override;
  void EditKeyUp(QKeyEvent* event) override;

private:
  void RaiseCheckValue(bool passes);
  TdcCustomDBGrid* dbGrid_;
  std::string mask_;
  bool autoFill_ = true;
  bool gridEdit_ = true;
  bool allowInvalidExit_ = false;
};
