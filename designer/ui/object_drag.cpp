#include "designer/ui/object_drag.h"

TObjectDragData::TObjectDragData(TObject* source) : source_(source) {
  // The format alone says nothing of the object: it is read only from a
  // drag of this program's own.
  setData(QString::fromLatin1(kFormat), QByteArray());
}

TObject* DraggedObject(const QMimeData* data) {
  const auto* own = dynamic_cast<const TObjectDragData*>(data);
  return own ? own->Source() : nullptr;
}
