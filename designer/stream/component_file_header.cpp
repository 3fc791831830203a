/*
 * Makes the header component known to the class system and streams its two values, the title as a
 * string property and the host's bytes as a binary one.
 */
#include "designer/stream/component_file_header.h"

#include "platform/component/class_builder.h"
#include "platform/component/filer.h"

const TClassInfo& TComponentFileHeader::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TComponentFileHeader>("TComponentFileHeader", &TComponent::StaticClass())
          .Creatable()
          .Str("ReportTitle", &TComponentFileHeader::ReportTitle, &TComponentFileHeader::ReportTitle)
          .Build();
  return info;
}

TComponentFileHeader::TComponentFileHeader(TComponent* owner) : TComponent(owner) {}

void TComponentFileHeader::DefineProperties(TFiler& filer) {
  TComponent::DefineProperties(filer);
  // Reading takes the property's whole stream by its size, so zero bytes inside the data do not
  // cut it short.
  filer.DefineBinaryProperty(
      "UserData", [this](TStream& s) { UserData = s.ReadString(s.Size()); },
      [this](TStream& s) { s.WriteString(UserData); }, true);
}
