#pragma once
// The designer's in-place element editor beside its tool bars: a caption
// naming the kind of the selected element, an edit for the text of a text
// or expression element, and a combo box for the one property that
// characterises other kinds (band type, data field, shape, system data).
// The routines keep the three host controls in step with the selection,
// write the combo's choice back, and describe an element for the info line.
// Host controls are reached through their published properties.

#include <string>

class TBRepDesigner;
class TComponent;
class TControl;
class TDataSet;

void SyncInlineEditor(TComponent* edit, TComponent* combo, TComponent* typeLabel, TBRepDesigner* designer);
void FillElementFieldCombo(TBRepDesigner* designer, TComponent* combo, TControl* element, TDataSet* dataSet);
void ApplyInlineCombo(TBRepDesigner* designer, TComponent* combo);
std::string DescribeElement(TBRepDesigner* designer, TControl* element);
// The display label of the data set's field; the name itself without one.
std::string DisplayLabelOfField(TDataSet* dataSet, const std::string& fieldName);
