#pragma once
// The designer's options: band names and their font, frames around the
// elements at design time (line style and colour), the report's units and
// ruler, and the grid and keyboard steps of the design engine.

#include "designer/ui/brd_property_form.h"
#include "designer/ui/property_controls.h"

class QButtonGroup;
class QCheckBox;
class QListWidget;
class QRadioButton;
class TBRepDesigner;
class TDesignBandReport;

class TBRDOptionsForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TBRDOptionsForm(QWidget* owner, TDesignBandReport* report, TBRepDesigner* designer);

  void LoadFrom() override;
  void StoreTo() override;
  bool CheckInput() override;

  QCheckBox* ShowBandNamesBox;
  TFontButton* FontButton;
  QCheckBox* ShowFramesBox;
  // "Linie": solid, dash, dot (positions 0 to 2); none checked for any
  // other pen style.
  QButtonGroup* LineGroup;
  QRadioButton* LineButtons[3];
  TColorButton* ColorButton;
  // "Millimeter", "Inch", "Zeichen"; no selection for other units.
  QListWidget* UnitsList;
  QCheckBox* ShowGridBox;
  TNumberEdit GridX, GridY, KeyboardX, KeyboardY;

private:
  TDesignBandReport* report_;
  TBRepDesigner* designer_;
};

// The options dialog for the designer and its report.
void EditDesignerOptions(TDesignBandReport* report, TBRepDesigner& designer);
