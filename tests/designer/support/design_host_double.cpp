/*
 * Gives a design report a host that writes each drop to Log as text and lists the loader's data
 * sources followed by the test's own.
 */
#include "tests/designer/support/design_host_double.h"

#include <algorithm>

#include "platform/component/class_builder.h"
#include "report/br_bands.h"

const TClassInfo& TDesignHostDouble::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TDesignHostDouble>("TDesignHostDouble", &TRuntimeComponentLoader::StaticClass()).Build();
  return info;
}

TDesignHostDouble::TDesignHostDouble(TComponent* owner) : TRuntimeComponentLoader(owner) {
  NameFont.SetName("MS Sans Serif");
  NameFont.SetHeight(-20);
  NameFont.SetColor(clSilver);
}

void TDesignHostDouble::DropDataFieldElement(TComponent* owner, TWinControl* band, int x, int y) {
  // A null owner or band is logged as "-", so a drop without either reads "drop - - 5,7".
  Log.push_back("drop " + (owner ? owner->Name() : std::string("-")) + " " + (band ? band->Name() : std::string("-")) +
                " " + std::to_string(x) + "," + std::to_string(y));
}

void TDesignHostDouble::ListDataSources(std::vector<TDataSource*>& list) {
  TRuntimeComponentLoader::ListDataSources(list);
  // Searching the growing list also skips a source entered twice in Sources.
  for (TDataSource* s : Sources)
    if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
}
