#pragma once
// A component tree in the platform's text form (lines end in CR LF), and a
// tree read back from that form, as stored reports travel.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/component/component.h"
#include "platform/component/filer.h"
#include "platform/component/converters.h"
#include "platform/component/stream.h"

namespace reporttest {

inline std::string TextForm(TComponent* root) {
  TMemoryStream binary;
  component::WriteComponentToStream(binary, root);
  binary.SetPosition(0);
  TMemoryStream text;
  ObjectBinaryToText(binary, text);
  return text.DataString();
}

inline std::unique_ptr<TComponent> FromTextForm(const std::string& text) {
  TMemoryStream in;
  in.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  in.SetPosition(0);
  TMemoryStream binary;
  ObjectTextToBinary(in, binary);
  binary.SetPosition(0);
  return std::unique_ptr<TComponent>(component::ReadComponentFromStream(binary, nullptr));
}

}  // namespace reporttest
