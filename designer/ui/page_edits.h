#pragma once
// The paper and the margins of a page as a dialog holds them (the report
// settings, the wizard's page "Paper size", which also sets up a label
// sheet), checked by the page rule in one sequence: a paper of its own that
// prints and previews, each margin from 0 up to its side, and each pair of
// opposite margins leaving a printable area. The first edit refused comes
// forward with the refusal that names it, as CheckNumberEdit does.

#include <optional>
#include <string>
#include <variant>

class QComboBox;
class QLineEdit;
class TBRPage;
class TdcCustomMaskEdit;
enum class TBRPaperSize;

// One measure edit: the edit, its caption as the refusal names it (cp1252)
// and the number the dialog stores from it, in the units the page shows
// (each dialog reads a text that is no number its own way).
struct TPageEdit {
  std::variant<TdcCustomMaskEdit*, QLineEdit*> Edit;
  std::string Caption;
  double Value = 0;
};

struct TPageEdits {
  // The paper chosen, and whether it is turned.
  TBRPaperSize Paper;
  bool Landscape = false;
  // The sides of a paper of its own.
  TPageEdit Width, Length;
  TPageEdit Top, Bottom, Left, Right;
};

// The sides of the paper a dialog chose, in 0.1 mm.
struct TPaperSides {
  double Width = 0, Length = 0;
};

// The paper whose name the paper list shows; none when its text names no
// paper.
std::optional<TBRPaperSize> ChosenPaper(const QComboBox& list);

// Checks edits in the order above; page gives the units shown and the
// sides of the default paper. Empty after a refusal, else the sides of the
// chosen paper.
std::optional<TPaperSides> CheckPageEdits(const TBRPage& page, const TPageEdits& edits);
