#pragma once
// The first root of a report definition: the report's title and the host
// application's own bytes ("UserData", always written, also when empty).

#include <string>

#include "platform/component/component.h"

class TComponentFileHeader : public TComponent {
  TV_CLASS(TComponentFileHeader)
public:
  explicit TComponentFileHeader(TComponent* owner);

  std::string ReportTitle;
  // The host's bytes: writing copies them all; reading replaces them.
  std::string UserData;

  void DefineProperties(TFiler& filer) override;
};
