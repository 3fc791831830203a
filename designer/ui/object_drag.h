#pragma once
// Drag and drop of model objects inside the program. The source object (the
// data-field list, say) rides in the drag's mime data; the design surface
// asks the model control under the pointer whether it takes it
// (TControl::DoDragOver) and hands it over on the drop (DoDragDrop). A
// source starts a drag the Qt way:
//   auto* drag = new QDrag(widget);
//   drag->setMimeData(new TObjectDragData(source));
//   drag->exec(Qt::CopyAction);

#include <QMimeData>

class TObject;

class TObjectDragData : public QMimeData {
public:
  // The format that marks a drag of a model object.
  static constexpr const char* kFormat = "application/x-tlkreport-object";
  // source stays alive while the drag runs (the drag blocks its owner).
  explicit TObjectDragData(TObject* source);
  TObject* Source() const { return source_; }

private:
  TObject* source_;
};

// The object a drag carries; null for any other drag (from another program, or text).
TObject* DraggedObject(const QMimeData* data);
