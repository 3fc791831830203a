#pragma once
// The designer's shared routines that fill and read combo boxes (fonts,
// fields, style entries, element names), unique names, confirmations by
// runtime text and the first usable data source. Combo boxes are any
// component publishing "Items", "ItemIndex", "Sorted" and "Text".

#include <string>
#include <string_view>

#include "platform/component/graphics.h"

class TBRepDesigner;
class TBrush;
class TComponent;
class TDataSet;
class TDataSource;
class TPen;
class TStrings;

// The base name itself when keepIfFree and owner has no component of that
// name; else the base without trailing digits and the first free number.
void MakeUniqueComponentName(const TComponent* owner, std::string_view baseName, bool keepIfFree, std::string& name);
// The runtime text of key ("[key]" when missing) as a confirmation with OK
// and Cancel; true for OK.
bool ConfirmRuntimeMessage(const TStrings& messages, std::string_view key);
inline int MinInteger(int a, int b) { return a < b ? a : b; }
inline int MaxInteger(int a, int b) { return a > b ? a : b; }
// The first data source designer lists; none: "No Databases Available"
// shown as an error.
TDataSource* FirstDataSource(TBRepDesigner* designer);

// The screen's fonts, then those of the printer not yet listed.
void FillFontCombo(TComponent* combo);
// The display labels of the data set's shown fields; the last field whose
// name or label equals wanted (ignoring case) is chosen, else the first.
void FillDataFieldList(TBRepDesigner* designer, TComponent* combo, TDataSet* dataSet, const std::string& wanted);
void RefillDataFieldList(TBRepDesigner* designer, TComponent* unused, TComponent* fieldCombo, TDataSet* dataSet);
void AddDataFieldsToList(TBRepDesigner* designer, TStrings& list, TDataSet* dataSet, const std::string& prefix,
                         bool withFields);

void FillBrushStyleCombo(const TBrush& brush, TComponent* combo, TBRepDesigner* designer);
TBrushStyle BrushStyleFromCombo(const TComponent* combo);
void FillPenModeCombo(const TPen& pen, TComponent* combo, TBRepDesigner* designer);
TPenMode PenModeFromCombo(const TComponent* combo);
void FillPenStyleCombo(const TPen& pen, TComponent* combo, TBRepDesigner* designer);
TPenStyle PenStyleFromCombo(const TComponent* combo);
// With a name just that name; else the names of the printable elements
// and panels the combo's owner holds.
void FillElementNameCombo(TComponent* combo, const std::string& name);
// The masters a controller band may have: the report first (shown by its
// data set's name, else "Report"), then every other controller band of the
// report by name; each entry's object is the master. The band's master is
// selected, else the report.
void FillMasterList(TBRepDesigner* designer, TComponent* combo, TComponent* band);
