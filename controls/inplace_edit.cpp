/*
 * Checks the text of the grid's cell editor against the field's picture mask while the user types.
 * Gaining the focus looks the mask up; each key press then builds the text the key would produce,
 * lets the validator judge it, and either sets that text itself or leaves the key to the editor.
 * The verdicts go to the grid's OnCheckValue. Without a mask, or with gridEdit_ off, no checking
 * takes place.
 */
#include "controls/inplace_edit.h"

#include <QKeyEvent>

#include "controls/custom_db_grid.h"
#include "controls/grid_messages.h"
#include "controls/picture_validator.h"
#include "platform/text.h"

TdcInplaceEdit::TdcInplaceEdit(TdcCustomDBGrid* grid) : TInplaceEdit(grid), dbGrid_(grid) {}

TdcInplaceEdit::~TdcInplaceEdit() = default;

void TdcInplaceEdit::SetPicture(const std::string& mask, bool autoFill, bool gridEdit) {
  mask_ = mask;
  autoFill_ = autoFill;
  gridEdit_ = gridEdit;
}

bool TdcInplaceEdit::TextPasses() {
  if (mask_.empty() || !gridEdit_) return true;
  std::string t = Text();
  // An empty cell passes whatever the mask demands.
  if (t.empty()) return true;
  TdcPictureValidator v(mask_, false);
  return v.CheckPicture(t, false) == pcComplete;
}

void TdcInplaceEdit::RaiseCheckValue(bool passes) {
  if (dbGrid_->OnCheckValue) dbGrid_->OnCheckValue(this, passes);
}

void TdcInplaceEdit::focusInEvent(QFocusEvent* event) {
  TInplaceEdit::focusInEvent(event);
  // Must run before the check below, which relies on the mask of the field now selected.
  dbGrid_->LookupPicture(dbGrid_->SelectedField(), mask_, autoFill_, gridEdit_);
  allowInvalidExit_ = false;
  if (!mask_.empty() && gridEdit_) RaiseCheckValue(TextPasses());
}

// Delete is judged on release, from the text the editor then holds, whereas Backspace is worked
// out ahead in EditKeyPress.
void TdcInplaceEdit::EditKeyUp(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && dbGrid_->OnCheckValue && !mask_.empty() && gridEdit_)
    RaiseCheckValue(TextPasses());
}

bool TdcInplaceEdit::EditKeyPress(QKeyEvent* event) {
  if (mask_.empty() || !gridEdit_) return false;
  const std::string text = Text();
  // Positions in the cp1252 text: a character outside it (a pasted emoji,
  // say) takes two places in the editor but one byte here.
  const QString shown = toPlainText();
  const auto bytesBefore = [&](int pos) { return static_cast<int>(text::QStringToCp1252(shown.left(pos)).size()); };
  const int selStart = bytesBefore(SelStart());
  const int selLength = bytesBefore(SelStart() + SelLength()) - selStart;
  if (event->key() == Qt::Key_Backspace) {
    // Works on a copy to report the coming text; the deletion itself is left to the editor by
    // returning false.
    if (dbGrid_->OnCheckValue) {
      std::string t = text;
      if (selLength > 0) t.erase(static_cast<std::size_t>(selStart), static_cast<std::size_t>(selLength));
      else if (selStart > 0) t.erase(static_cast<std::size_t>(selStart - 1), 1);
      TdcPictureValidator v(mask_, false);
      RaiseCheckValue(t.empty() || v.CheckPicture(t, false) == pcComplete);
    }
    return false;
  }
  const QString typed = event->text();
  if (typed.isEmpty()) return false;
  const char ch = static_cast<char>(text::UnicodeToCp1252(typed.at(0).unicode()));
  std::string prospective = text.substr(0, static_cast<std::size_t>(selStart)) + ch +
                            text.substr(static_cast<std::size_t>(selStart + selLength));
  // Only a text that grows is stopped, so one already over the limit can still have characters
  // replaced.
  if (MaxLength() >= 1 && static_cast<int>(prospective.size()) > MaxLength() && prospective.size() > text.size())
    return true;
  const bool allSelected = selLength > 0 && selLength == static_cast<int>(text.size());
  TdcPictureValidator v(mask_, autoFill_);
  const TPicResult r = v.CheckPicture(prospective, autoFill_);
  // Taken after the check, so characters it filled in count too.
  const int growth = static_cast<int>(prospective.size()) - static_cast<int>(text.size());
  switch (r) {
    case pcComplete:
    case pcIncomplete: {
      updating_ = false;
      SetText(prospective);
      dbGrid_->EditorChanged(prospective);
      const int end = static_cast<int>(prospective.size());
      // With "12", the caret at the end and a typed 3 that is filled up to "123-", growth is 2 and
      // the caret lands at 4. Replacing one selected character in a complete text has growth 0 and
      // still moves on by 1.
      int caret = allSelected ? end : selStart + std::max(growth, r == pcComplete ? 1 : growth);
      if (!allSelected && growth <= 0 && r == pcComplete) caret = selStart + 1;
      SetSel(std::min(caret, end), 0);
      RaiseCheckValue(r == pcComplete);
      return true;
    }
    case pcError:
      // In the middle of the text a mismatch may be a step towards a valid value, so the key goes
      // through and is reported as invalid; at the end it is swallowed with a beep.
      if (selStart + selLength < static_cast<int>(text.size())) {
        RaiseCheckValue(false);
        return false;
      }
      gridmsg::Beep();
      return true;
    default:
      RaiseCheckValue(true);
      return false;
  }
}
