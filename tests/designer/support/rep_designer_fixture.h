#pragma once
// A design engine on a design report in a form, with text tables the
// engine lists (the form is its database owner), the runtime texts the
// engine shows, a message hook that records and answers, and scripted
// dialogs.

#include <string>
#include <vector>

#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/runtime_messages.h"
#include "tests/designer/support/design_engine_setup.h"
#include "tests/designer/support/designer_environment.h"
#include "tests/designer/support/design_doubles.h"
#include "platform/data/data_source.h"
#include "texttable/txt_dataset.h"

namespace designertest {

class EngineFixture : public DesignEngineSetup {
public:
  EngineFixture()
      : hook_([this](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
          Messages.push_back(text.Cp1252());
          return Answer;
        }) {
    RegisterDesignDoubles();
    oldDialogs_ = SetDesignerDialogs({});
    designer->RuntimeMessages()->SetText(
        "No Databases Available=Keine Datenbanken\r\nDelete band=Band loeschen?\r\nDelete selected bands=Baender loeschen?\r\n"
        "Report not saved=Nicht gespeichert\r\nWrite Error=Fehler beim Schreiben von %s!\r\n"
        "Reportfile not found=Datei %s nicht gefunden\r\nError in reportfile=Fehler in %s\r\n"
        "Label=Text\r\nExpression=Ausdruck\r\nBand=Band\r\nDatafield=Datenfeld\r\nReport=Bericht\r\nSysdata=Systemdaten\r\n"
        "Childband=Kindband\r\nShape=Form\r\nShapeCircle=Kreis\r\nShapeRectangle=Rechteck\r\nBandDetail=Detail\r\n"
        "BandTitle=Titel\r\nBandLoopband=Schleife\r\nSysdataDate=Datum\r\nSysdataPagenumber=Seite\r\nMemo=Memo");
  }
  ~EngineFixture() { SetDesignerDialogs(oldDialogs_); }

  TtxtDataset* Table(const std::string& name, const std::string& header, const std::vector<std::string>& rows) {
    return static_cast<TtxtDataset*>(TextTable(root.get(), name, header, rows)->DataSet());
  }

  TBRDesignBand* Band(const std::string& name, int height, TBRBandType type = TBRBandType::rbDetail) {
    auto* b = new TBRDesignBand(root.get());
    b->SetName(name);
    b->SetParent(report);
    b->SetBandType(type);
    b->SetHeight(height);
    return b;
  }

  // A left click of the design surface on control at x, y.
  void Click(TControl* control, int x, int y, TShiftState shift = {}) {
    bool handled = false;
    designer->HandleCatcherClick(control, mbLeft, shift, x, y, handled);
  }

  std::vector<std::string> Messages;
  int Answer = mrOk;

private:
  ScopedShowMessageHook hook_;
  TDesignerDialogs oldDialogs_;
};

}  // namespace designertest
