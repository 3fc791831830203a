#pragma once
// The switch from an element of the designed report to its property
// dialog, and the installation of the dialogs behind the design engine.

#include <functional>

class QWidget;
class TBRDesignRichtext;
class TBRepDesigner;
class TControl;

// The handler of the engine's property request. changed takes the dialog's
// result whenever the element has a dialog (also when that dialog declines
// to open) and keeps its value otherwise; element follows a band that the
// band dialog replaced.
void OpenPropertyDialog(TBRepDesigner& designer, TControl*& element, bool& changed);

// The rich-text editor lives with the settings dialogs; until one is
// installed the rich-text element opens nothing.
using TRichTextPropertyEditor = std::function<bool(TBRepDesigner& designer, QWidget* owner, TBRDesignRichtext* element)>;
TRichTextPropertyEditor SetRichTextPropertyEditor(TRichTextPropertyEditor editor);

// The engine's slots of the property, frame and several-elements dialogs,
// and the designer's property request handler on designer.
void InstallPropertyDialogs();
void AttachPropertyDialogs(TBRepDesigner& designer);
