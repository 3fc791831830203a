/*
 * The class information and drawing of a simple test element, together with the registration that
 * tests need before they create report, design and database components by class. The element
 * describes its published properties once through a class builder, and the registration hands that
 * description to the class registry along with those of the real classes.
 */
#include "tests/designer/support/design_doubles.h"

#include <mutex>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_data_set.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "designer/elements/design_report.h"
#include "platform/printing/canvas.h"
#include "report/band_rep.h"

const TClassInfo& TTestElement::StaticClass() {
  // Built on the first call and kept for the whole run, so every caller gets a reference to the
  // same object. The parent's class information is fetched while building, so it need not be set
  // up beforehand.
  static const TClassInfo info = component::ClassBuilder<TTestElement>("TTestElement", &TBRPrintable::StaticClass())
                                     .Creatable()
                                     .Bool("AutoSize", &TTestElement::AutoSize, &TTestElement::AutoSize, true)
                                     .Bool("FixBottomPosition", &TTestElement::FixBottomPosition,
                                           &TTestElement::FixBottomPosition, false)
                                     .Bool("StretchHeightWithBand", &TTestElement::StretchHeightWithBand,
                                           &TTestElement::StretchHeightWithBand, false)
                                     .Bool("CompMoverMoving", &TTestElement::CompMoverMoving,
                                           &TTestElement::SetCompMoverMoving, false)
                                     .Stored(false)
                                     .Build();
  return info;
}

void TTestElement::Paint(printing::TCanvas& canvas) {
  // Brush and pen are set before the rectangle is drawn, because it takes its filling and outline
  // from them.
  canvas.Brush().SetColor(clWhite);
  canvas.Pen().SetColor(clNavy);
  canvas.Rectangle(0, 0, Width(), Height());
  canvas.Font().SetColor(clBlack);
  canvas.Font().SetSize(8);
  // The element's name is drawn near the top left corner, so elements can be told apart in a
  // picture.
  canvas.TextOut(2, 1, Name());
}

namespace designertest {
void RegisterDesignDoubles() {
  // The flag is shared by all calls, so tests may call this as often as they like and the classes
  // are registered a single time. If a registration throws, the flag stays unset and the next call
  // starts again.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterReportClasses();
    RegisterDesignClasses();
    // Another test may have registered some database classes alone.
    RegisterClasses({&TGTransaction::StaticClass(), &TGDataBase::StaticClass(), &TGTable::StaticClass(),
                     &TGStringField::StaticClass(), &TGObjectIDField::StaticClass()});
    RegisterClasses({&TTestElement::StaticClass(), &TQuery::StaticClass(), &TBRDWQuery::StaticClass(),
                     &TDataSource::StaticClass(), &TStringField::StaticClass(), &TIntegerField::StaticClass(),
                     &TFloatField::StaticClass(), &TDateTimeField::StaticClass(), &TBooleanField::StaticClass(),
                     &TMemoField::StaticClass()});
  });
}
}  // namespace designertest
