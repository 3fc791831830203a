/*
 * Finds a cell control's grid by casting its parent widget; a null control or another kind of
 * parent gives none.
 */
#include "controls/grid_host.h"

#include <QWidget>

IdcGridHost* GridHostOf(const QWidget* control) {
  if (!control) return nullptr;
  return dynamic_cast<IdcGridHost*>(control->parentWidget());
}

bool ParentIsLibraryGrid(const QWidget* control) {
  const IdcGridHost* host = GridHostOf(control);
  return host && host->IsLibraryGrid();
}
