#pragma once
// The property dialog of the rich-text element: a small word processor over
// the platform's rich edit with a tool bar, a ruler whose three markers set
// the paragraph indents, file commands, printing and the insertion of
// in-line expressions and the empty-line marker. Only OK copies the text
// into the element; files loaded or saved here have no link to it.

#include <QWidget>
#include <string>

#include "designer/ui/brd_property_form.h"
#include "platform/component/graphics.h"

class QAction;
class QCheckBox;
class QComboBox;
class QToolButton;
class TBRDesignRichtext;
class TMessageText;
class TBRepDesigner;
class TCustomRichEdit;
class TdcCustomMaskEdit;
class TRichtextPropertyForm;
class TUpDown;

// One indent marker of the ruler, drawn as a 10-pixel triangle.
class TRulerMarker : public QWidget {
  Q_OBJECT
public:
  enum Kind { FirstIndent, LeftIndent, RightIndent };
  TRulerMarker(Kind kind, TRichtextPropertyForm* form, QWidget* ruler);
  Kind MarkerKind() const { return kind_; }

protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  Kind kind_;
  TRichtextPropertyForm* form_;
};

class TRichtextPropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TRichtextPropertyForm(QWidget* owner, TBRepDesigner* designer, TBRDesignRichtext* element);
  ~TRichtextPropertyForm() override;

  void LoadFrom() override;
  void StoreTo() override;

  // Ruler geometry: indent units to ruler pixels, and the gutter.
  static constexpr double RulerFactor = 4.0 / 3.0;
  static constexpr int Gutter = 6;

  std::string FileName = "Untitled";  // a path (UTF-8) once loaded or saved
  bool Updating = false;
  bool Dragging = false;
  int DragOffset = 0;
  TColor Colour = clWhite;

  TCustomRichEdit* Editor() const { return editor_; }
  QWidget* Ruler() const { return ruler_; }
  TRulerMarker* Marker(TRulerMarker::Kind kind) const { return markers_[kind]; }
  QToolButton* Tool(const char* name) const;
  QAction* MenuAction(const char* name) const;
  QComboBox* FontName() const { return fontName_; }
  TdcCustomMaskEdit* FontSize() const { return fontSize_; }
  QCheckBox* AutoStretchBox() const { return autoStretch_; }

  // Sets the controls from the selection.
  void SelectionChange();
  // The file commands; false when the command did not complete.
  void FileNew();
  bool FileOpen();
  bool FileSave();
  bool FileSaveAs();
  void FilePrint();
  void InsertExpression();
  void InsertEmptyLineMarker();
  void ChooseColour();
  void ChooseFont();

  // Marker drags (the markers call these with the mouse's x in the marker).
  void MarkerDown(TRulerMarker* marker, int x);
  void MarkerMove(TRulerMarker* marker, int x);
  void MarkerUp(TRulerMarker* marker);

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void BuildMenus();
  QToolButton* AddTool(const char* name, const QString& caption, const QString& hint, bool checkable);
  void BuildToolBar(QWidget* bar);
  // The save question before a file replaces the text; false: stop.
  bool CheckFileSave();
  void ApplyStyle(unsigned style, bool on);
  void SizeEdited();
  void PaintBackground();
  void LayoutRuler();
  void ShowError(const TMessageText& text);

  TBRepDesigner* designer_;
  TBRDesignRichtext* element_;
  TCustomRichEdit* editor_ = nullptr;
  QWidget* ruler_ = nullptr;
  QWidget* rulerLine_ = nullptr;
  TRulerMarker* markers_[3] = {};
  QComboBox* fontName_ = nullptr;
  TdcCustomMaskEdit* fontSize_ = nullptr;
  TUpDown* sizeUpDown_ = nullptr;
  QCheckBox* autoStretch_ = nullptr;
  struct Tools {
    QToolButton *bold, *italic, *underline, *bullets, *left, *center, *right;
  } tools_{};
};

// The rich-text element's dialog; true when closed with OK (or "&Ende").
bool EditRichTextProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignRichtext* element);
