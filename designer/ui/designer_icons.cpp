/*
 * Picks the icon of a designer button from its command name. One constant table maps each known
 * command either to icon theme names or to an SVG in the Qt resources, and both public functions
 * look the command up there. A command with a row goes on to the theme helper together with the
 * caller's glyph; one without a row gets the drawn glyph directly.
 */
#include "designer/ui/designer_icons.h"

#include <QStringList>

#include <map>

#include "platform/gui/icons.h"


namespace {

// Each row fills one side only: theme names with a null Own, or an empty list with a resource
// name.
struct TButtonPicture {
  QStringList Theme;  // theme names, the first found wins
  const char* Own;    // the designer's picture in the resources, or nullptr
};

// Built on the first call and shared read-only from then on. Keys match case-sensitively, and a
// command listed twice would keep only one of its rows. AlignParentCenterHorizontal falls back to
// the theme name that AlignCenterHorizontal uses, so on some themes the two buttons look alike.
const std::map<QString, TButtonPicture>& Pictures() {
  static const std::map<QString, TButtonPicture> pictures = {
      // Tool bar: the desktop's standard pictures.
      {"New", {{"document-new"}, nullptr}},
      {"Open", {{"document-open"}, nullptr}},
      {"Save", {{"document-save"}, nullptr}},
      {"Print", {{"document-print"}, nullptr}},
      {"Preview", {{"document-print-preview", "document-preview"}, nullptr}},
      {"CutToClipboard", {{"edit-cut"}, nullptr}},
      {"CopyToClipboard", {{"edit-copy"}, nullptr}},
      {"PasteFromClipboard", {{"edit-paste"}, nullptr}},
      {"SendToBack", {{"object-order-back"}, nullptr}},
      {"BringToFront", {{"object-order-front"}, nullptr}},
      {"AlignLeft", {{"align-horizontal-left"}, nullptr}},
      {"AlignCenterHorizontal", {{"align-horizontal-center"}, nullptr}},
      {"AlignRight", {{"align-horizontal-right"}, nullptr}},
      {"AlignEqualSpaceHorizontal", {{"distribute-horizontal-equal", "distribute-horizontal"}, nullptr}},
      {"AlignParentCenterHorizontal", {{"distribute-horizontal-page", "align-horizontal-center"}, nullptr}},
      {"AlignTop", {{"align-vertical-top"}, nullptr}},
      {"AlignCenterVertical", {{"align-vertical-center"}, nullptr}},
      {"AlignBottom", {{"align-vertical-bottom"}, nullptr}},
      {"AlignEqualSpaceVertical", {{"distribute-vertical-equal", "distribute-vertical"}, nullptr}},
      {"AlignParentCenterVertical", {{"distribute-vertical-page", "align-vertical-center"}, nullptr}},
      {"Exit", {{"application-exit", "window-close"}, nullptr}},
      {"Undo", {{"edit-undo"}, nullptr}},
      // Font bar.
      {"FontBold", {{"format-text-bold"}, nullptr}},
      {"FontItalic", {{"format-text-italic"}, nullptr}},
      {"FontUnderline", {{"format-text-underline"}, nullptr}},
      {"TextLeftAlign", {{"format-justify-left"}, nullptr}},
      {"TextCenter", {{"format-justify-center"}, nullptr}},
      {"TextRightAlign", {{"format-justify-right"}, nullptr}},
      {"Frame", {{"format-border-set-external", "format-border-set-all"}, nullptr}},
      {"FontColor", {{"format-text-color"}, nullptr}},
      {"Bullets", {{"format-list-unordered"}, nullptr}},
      {"EmptyLine", {{}, "empty_line"}},
      // Palette: the report's own elements, pictures of the designer.
      {"NormalDesign", {{}, "normal_design"}},
      {"NewBand", {{}, "band"}},
      {"NewChildBand", {{}, "child_band"}},
      {"NewSubdetail", {{}, "subdetail_band"}},
      {"NewGroup", {{}, "group_band"}},
      {"NewLabel", {{}, "label"}},
      {"NewMemo", {{}, "memo"}},
      {"NewImage", {{}, "image"}},
      {"NewShape", {{}, "shape"}},
      {"NewSysData", {{}, "system_data"}},
      {"NewDBText", {{}, "db_text"}},
      {"NewDBImage", {{}, "db_image"}},
      {"NewExpression", {{}, "expression"}},
      {"NewRichtext", {{}, "rich_text"}},
      {"NewDBRichtext", {{}, "db_rich_text"}},
      {"NewChart", {{}, "chart"}},
      {"NewDBBarcode", {{}, "db_barcode"}},
      {"NewBarcode", {{}, "barcode"}},
      {"NewCheckbox", {{}, "checkbox"}},
      {"NewGrid", {{}, "grid"}},
  };
  return pictures;
}

}  // namespace

QIcon DesignerButtonIcon(const QString& command, const QString& glyph) {
  const auto it = Pictures().find(command);
  if (it == Pictures().end()) return gui::GlyphIcon(glyph);
  // For NewLabel, Own is "label" and the path becomes :/designer/icons/label.svg, so a new Own
  // value needs an SVG of that name in the resources. A null Own yields an empty QIcon, which
  // tells ThemeIcon there is no picture of the designer's.
  const QIcon own = it->second.Own ? QIcon(QStringLiteral(":/designer/icons/%1.svg").arg(it->second.Own)) : QIcon();
  return gui::ThemeIcon(it->second.Theme, own, glyph);
}

// Tells only that the table has a row; whether the current theme holds the picture is not checked
// here.
bool HasDesignerButtonIcon(const QString& command) { return Pictures().count(command) != 0; }


