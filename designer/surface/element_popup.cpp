/*
 * Builds the menu for a design element as coded strings and reads such strings back into items.
 * ElementPopupItems picks the commands from the selection count, the group and the element's
 * published properties, with captions from the runtime texts. ParseCodedMenuItem undoes the
 * coding, so both must keep to one layout: command character, optional zero character with its
 * mark, caption.
 */
#include "designer/surface/element_popup.h"

#include "designer/stream/property_access.h"
#include "platform/component/class_builder.h"
#include "platform/component/strings.h"
#include "platform/text.h"

// Converted during static initialization, so initializers in other source files cannot count on it
// being filled yet.
std::string BRDAboutText = text::Utf8ToCp1252(
    "TlkReport Berichtsdesigner\r\n"
    "Bandberichte entwerfen, in der Vorschau ansehen und drucken.\r\n"
    "Berichtsdateien im eigenen Format und im älteren Format.");

TCodedMenuItem ParseCodedMenuItem(const std::string& item) {
  TCodedMenuItem result;
  std::string text = item;
  if (!item.empty() && item != "-") {
    result.Code = static_cast<unsigned char>(item[0]);
    // The command comes off before the mark is looked for, because command 0 is itself a zero
    // character. The characters 0, 0, D, X give Code 0, Checked true, Enabled false and Caption
    // "X".
    text = item.substr(1, 255);
  }
  if (!text.empty() && text[0] == '\0') {
    const char mark = text.size() > 1 ? text[1] : '\0';
    // "N" leaves the item unchecked but enabled.
    result.Checked = mark == 'Y' || mark == 'D';
    result.Enabled = mark != 'D';
    text.erase(0, std::min<std::size_t>(2, text.size()));
  }
  result.Caption = text;
  return result;
}

namespace {

// The values are written into the items and come back as TCodedMenuItem::Code, so reordering them
// changes what a chosen code means to its receiver.
enum Command : char {
  cmEnabled = 0, cmProperties, cmOptions, cmScripts, cmBringToFront, cmSendToBack, cmGroup, cmUngroup, cmUngroupAll
};

const char* CaptionKey(Command command) {
  switch (command) {
    case cmEnabled: return "PopupMenuEnabled";
    case cmProperties: return "PopupMenuProperties";
    case cmOptions: return "PopupMenuOptions";
    case cmScripts: return "PopupMenuScripts";
    case cmBringToFront: return "PopupMenuBringToFront";
    case cmSendToBack: return "PopupMenuSendToBack";
    case cmGroup: return "PopupMenuGroup";
    case cmUngroup: return "PopupMenuUngroup";
    case cmUngroupAll: return "PopupMenuUngroupAll";
  }
  return "";
}

}  // namespace

std::optional<std::vector<std::string>> ElementPopupItems(const TPersistent* element, int groupID,
                                                          bool scriptsAllowed, const TStrings& messages,
                                                          int selectedCount) {
  auto item = [&](Command command, char mark = 0) {
    // Built by length, since command 0 would end a C string before its caption.
    std::string s(1, static_cast<char>(command));
    if (mark) {
      s += '\0';
      s += mark;
    }
    return s + messages.Values(CaptionKey(command));
  };
  // "D" stays when the element publishes neither property; EditorEnabled wins when it has both.
  char state = 'D';
  if (HasPublishedProp(element, "EditorEnabled"))
    state = GetBoolPropByName(element, "EditorEnabled") ? 'Y' : 'N';
  else if (HasPublishedProp(element, "Enabled"))
    state = GetBoolPropByName(element, "Enabled") ? 'Y' : 'N';
  const std::string separator = "-";

  if (selectedCount == 0) {
    if (!scriptsAllowed) return std::nullopt;
    return std::vector<std::string>{item(cmProperties), separator, item(cmScripts)};
  }
  // Tested before the count, so a grouped element keeps its own state and gets the ungroup
  // commands even with several selected.
  if (groupID != 0)
    return std::vector<std::string>{item(cmEnabled, state), separator,          item(cmProperties), item(cmOptions),
                                    separator,              item(cmBringToFront), item(cmSendToBack), separator,
                                    item(cmGroup),          item(cmUngroup),    item(cmUngroupAll)};
  // The state read above is set aside here: the first item is always checked and disabled.
  if (selectedCount >= 2)
    return std::vector<std::string>{item(cmEnabled, 'D'), separator,          item(cmProperties),
                                    item(cmOptions),      separator,          item(cmBringToFront),
                                    item(cmSendToBack),   separator,          item(cmGroup)};
  // Only the presence of DesignBackground counts, not its value.
  if (HasPublishedProp(element, "DesignBackground") && scriptsAllowed)
    return std::vector<std::string>{item(cmEnabled, state), separator,       item(cmProperties),  item(cmOptions),
                                    separator,              item(cmScripts), separator,           item(cmBringToFront),
                                    item(cmSendToBack)};
  return std::vector<std::string>{item(cmEnabled, state), separator, item(cmProperties), item(cmOptions),
                                  separator, item(cmBringToFront), item(cmSendToBack)};
}

const TClassInfo& TbrdPopupMenu::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TbrdPopupMenu>("TbrdPopupMenu", &TPersistent::StaticClass()).Build();
  return info;
}
