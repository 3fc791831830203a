/*
 * Keeps one process-wide table of dialogs, created on first use and replaced whole.
 */
#include "designer/engine/designer_dialogs.h"

#include <utility>

TDesignerDialogs& DesignerDialogs() {
  static TDesignerDialogs dialogs;
  return dialogs;
}

TDesignerDialogs SetDesignerDialogs(TDesignerDialogs dialogs) { return std::exchange(DesignerDialogs(), std::move(dialogs)); }
