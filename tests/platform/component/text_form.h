#pragma once
// A component tree in the platform's text form (lines end in CR LF), and a
// tree read back from that form, as stored reports and modules travel.

#include <memory>
#include <string>

#include "platform/component/component.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"

namespace componenttest {

inline std::string TextForm(TComponent* root) {
  TMemoryStream binary;
  component::WriteComponentToStream(binary, root);
  return component::BinaryToText(binary.DataString());
}

// A new tree of the classes the text names.
inline std::unique_ptr<TComponent> FromTextForm(const std::string& text) {
  TMemoryStream binary(component::TextToBinary(text));
  return std::unique_ptr<TComponent>(component::ReadComponentFromStream(binary, nullptr));
}

// The text read into an existing root (its properties and children).
inline void ReadTextForm(const std::string& text, TComponent* root) {
  TMemoryStream binary(component::TextToBinary(text));
  TReader reader(binary);
  reader.ReadRootComponent(root);
}

}  // namespace componenttest
