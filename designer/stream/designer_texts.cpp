/*
 * Turns a table of keys and German texts into the designer's default messages, either as
 * "key=text" lines or through a lookup of one key. DesignerRuntimeTexts builds the lines on its
 * first call and keeps them, and AssignDesignerRuntimeTexts copies a leading part of them into a
 * string list. DesignerRuntimeText searches the table itself and does not need the lines. Texts
 * are written in UTF-8 and converted to cp1252 on the way out. The table's order matters, because
 * lines are taken by count from the front.
 */
#include "designer/stream/designer_texts.h"

#include <utility>

#include "platform/component/strings.h"
#include "platform/text.h"

namespace {

// Key and German text; a text the designer has no translation for is the key.
const std::vector<std::pair<const char*, const char*>> kTexts = {
    {"Calcfield needs database", nullptr},
    {"GetQueryParamCaption", nullptr},
    {"GetQueryParamPrompt", nullptr},
    {"Invalid value", nullptr},
    {"Delete band", "Gewähltes Band inkl. aller Elemente wirklich löschen?"},
    {"Delete selected bands", "Alle ausgewählten Bänder löschen?"},
    {"Image not found", nullptr},
    {"Error opening database", "Fehler beim Öffnen der Tabelle %s"},
    {"Error opening database-query", nullptr},
    {"Reportfile not found", "Reportdatei %s nicht gefunden!"},
    {"Error in reportfile", "Reportdatei fehlerhaft!"},
    {"Write Error", "Fehler beim Schreiben von %s!"},
    {"BandTitle", "Titel"},
    {"BandPageHeader", "Seitenheader"},
    {"BandDetail", "Detail"},
    {"BandPageFooter", "Seitenfooter"},
    {"BandSummary", "Summary"},
    {"BandGroupheader", "Gruppenheader"},
    {"BandGroupfooter", "Gruppenfooter"},
    {"BandSubdetail", "Sub-Detail"},
    {"BandColumnHeader", "Spaltenüberschrift"},
    {"BandOverlay", "Overlay"},
    {"CalcSum", nullptr},
    {"CalcCount", nullptr},
    {"CalcMaximum", nullptr},
    {"CalcMinimum", nullptr},
    {"CalcAverage", nullptr},
    {"SysdataTime", "Zeit"},
    {"SysdataDate", "Datum"},
    {"SysdataDateTime", "Datum/Zeit"},
    {"SysdataPagenumber", "Seitennummer"},
    {"SysdataReportTitle", "Reporttitel"},
    {"SysdataDetailcounter", "Detailanzahl"},
    {"SysdataDetailnumber", "Detailzähler"},
    {"ShapeRectangle", "Rechteck"},
    {"ShapeCircle", "Kreis"},
    {"ShapeVerticalLine", "vertikale Linie"},
    {"ShapeHorizontalLine", "horizontale Linie"},
    {"ShapeTopBottomLines", "Linien oben/unten"},
    {"ShapeLeftRightLines", "Linien links/rechts"},
    {"BrushEmpty", "leer"},
    {"BrushSolid", "ausgefüllt"},
    {"BrushCross", "kariert"},
    {"BrushDiagCross", "diagonal kariert"},
    {"BrushDiagLinesBT", "aufsteigende Linien"},
    {"BrushDiagLinesTB", "absteigende Linien"},
    {"BrushHorLines", "horizontale Linien"},
    {"BrushVertLines", "vertikale Linien"},
    {"PenMode1", "normal"},
    {"PenMode2", "immer schwarz"},
    {"PenMode3", "immer weiß"},
    {"PenMode4", "unverändert"},
    {"PenMode5", nullptr},
    {"PenMode6", nullptr},
    {"PenMode7", nullptr},
    {"PenMode8", nullptr},
    {"PenMode9", nullptr},
    {"PenMode10", nullptr},
    {"PenMode11", nullptr},
    {"PenMode12", nullptr},
    {"PenMode13", nullptr},
    {"PenMode14", nullptr},
    {"PenMode15", nullptr},
    {"PenMode16", nullptr},
    {"PenStyleSolid", "durchgehende Linie"},
    {"PenStyleDashed", "gestrichelte Linie"},
    {"PenStyleDot", "gepunktete Linie"},
    {"PenStyleDashDot", "\"Strich-Punkt\" Linie"},
    {"PenStyleDashDotDot", "\"Strich-Punkt-Punkt\" Linie"},
    {"PenStyleHiddenMark", "unsichtbare Markierungslinie"},
    {"PenStyleInsideFrame", "eingeschlossenes Rechteck"},
    {"CalcFieldEditFormCaption", nullptr},
    {"PropertyNotSet", nullptr},
    {"GraphicFrom", "Grafik aus %s"},
    {"RulerNone", nullptr},
    {"RulerCmHorizontal", nullptr},
    {"RulerCmVertical", nullptr},
    {"RulerCMHorVert", nullptr},
    {"RulerInchHorizontal", nullptr},
    {"RulerInchVertical", nullptr},
    {"RulerInchHorVert", nullptr},
    {"No databases available", "Keine (aktiven) Datenbanken vorhanden!"},
    {"Invalid componentname", "Ungültiger Komponentenname."},
    {"Save report", "Report %s speichern?"},
    {"Report not saved", "Der aktuelle Report wurde noch nicht gespeichert! Trotzdem fortfahren?"},
    {"Database not found", nullptr},
    {"DeleteDetailLinkQuestion", nullptr},
    {"Database not set", nullptr},
    {"DeleteGroupQuestion", nullptr},
    {"DefaultTableName", "Tabelle"},
    {"Databasename", nullptr},
    {"InputName", nullptr},
    {"Error opening database", "Fehler beim Öffnen der Tabelle %s"},
    {"ErrorDeleteMainDatabase",
     "Sie können die Haupttabelle nicht löschen. Wählen Sie ggf. erst eine andere Haupttabelle für den Report."},
    {"DeleteDatabaseConfirmation",
     "Wenn Sie diese Tabelle entfernen, dann werden alle Reportelemente die diese benutzen ungültig. Fortfahren?"},
    {"Error activating query", "Fehler beim Aktivierten der Abfrage!"},
    {"PRIMARY INDEX", "HAUPTSCHLÜSSEL"},
    {"None", "(KEINE)"},
    {"RenameError", "Umbenennen nach %s fehlgeschlagen!"},
    {"No SQL parameters", nullptr},
    {"Invalid value for datatype", nullptr},
    {"Calcfield not found", nullptr},
    {"Error creating calcfield", "Berechnetes Feld %s konnte nicht erzeugt werden!"},
    {"NoAlias", nullptr},
    {"Calculated field", nullptr},
    {"Datafield", "Datenfeld"},
    {"ImgAlign None", "keine Ausrichtung"},
    {"ImgAlign Top", "nach oben"},
    {"ImgAlign Bottom", "nach unten"},
    {"ImgAlign Left", "nach links"},
    {"ImgAlign Right", "nach rechts"},
    {"Band", "Band"},
    {"Childband", "Childband"},
    {"Subdetailband", "Subdetailband"},
    {"Groupband", "Groupband"},
    {"Label", nullptr},
    {"Memo", nullptr},
    {"Image", nullptr},
    {"Shape", nullptr},
    {"Sysdata", nullptr},
    {"Datafield", "Datenfeld"},
    {"Image datafield", nullptr},
    {"Expression", nullptr},
    {"Richtext", nullptr},
    {"Richtext datafield", nullptr},
    {"Chart", nullptr},
    {"PopupMenuProperties", "Eigenschaften"},
    {"PopupMenuOptions", "Optionen"},
    {"PopupMenuBringToFront", "Nach vorne bringen"},
    {"PopupMenuSendToBack", "Nach hinten setzen"},
    {"PopupMenuGroup", "Elemente gruppieren"},
    {"PopupMenuUngroup", "Aus Gruppe entfernen"},
    {"PopupMenuUngroupAll", "Gruppierung auflösen"},
    {"PopupMenuEnabled", "Aktiviert"},
    {"PopupMenuScripts", "Skripte"},
    {"BandLoopband", "Loop Band"},
    {"BandStringsband", "Strings Band"},
};

}  // namespace

// Call it after static initialization, since kTexts is itself a namespace-scope object that must
// be constructed first. The returned reference stays good until static objects are destroyed at
// exit.
const std::vector<std::string>& DesignerRuntimeTexts() {
  // The lambda runs once; C++ guards the initialization of a local static, so threads that arrive
  // together still get one complete list.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    // One more than the table, for the blank line added last: 137 entries make 138 lines, the
    // value of kDesignerTextCount. A new entry needs that constant raised with it, and one
    // inserted before "PopupMenuUngroup" moves the end that kPrintFormTextCount marks.
    out.reserve(kTexts.size() + 1);
    // A null text falls back to the key, so "CalcSum" becomes "CalcSum=CalcSum" while "BandTitle"
    // becomes "BandTitle=Titel". Only the text is converted; the key is joined as it stands, so
    // keys have to remain plain ASCII to fit the cp1252 line.
    for (const auto& [key, value] : kTexts) out.push_back(std::string(key) + "=" + text::Utf8ToCp1252(value ? value : key));
    out.emplace_back(" ");  // the stored list ends with a line holding a blank
    return out;
  }();
  return lines;
}

// The old contents go even when count is zero or negative, which leaves the list empty.
void AssignDesignerRuntimeTexts(TStrings& messages, int count) {
  const std::vector<std::string>& lines = DesignerRuntimeTexts();
  messages.Clear();
  // With count 132 the last line copied is index 131, "PopupMenuUngroup=Aus Gruppe entfernen". The
  // size test stops a larger count at the last line.
  for (int i = 0; i < count && i < static_cast<int>(lines.size()); ++i) messages.Add(lines[static_cast<std::size_t>(i)]);
}

// Keys are compared exactly, so "bandtitle" finds nothing. An empty result means an unknown key,
// while a key without a translation returns itself: "CalcSum" gives "CalcSum".
std::string DesignerRuntimeText(const std::string& key) {
  // The first entry wins for a repeated key such as "Datafield". Both its entries hold the same
  // text, and a changed text has to go into the first to show here.
  for (const auto& [k, value] : kTexts)
    if (key == k) return text::Utf8ToCp1252(value ? value : k);
  return {};
}
