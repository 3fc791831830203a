#pragma once
// Converters between the binary component form ("TPF0") and the text form
// ("object Name: TClass" ... "end"). The text they write is the canonical
// layout: two spaces per level, "Name = value" lines, CR LF line ends.

#include <string>

#include "platform/component/filer.h"
#include "platform/component/stream.h"

// Errors in the text form; a read error like every other damaged stream.
TELVANTO_EXCEPTION(EParserError, EReadError);

// Binary root at input's position -> text at output's position.
void ObjectBinaryToText(TStream& input, TStream& output);
// Text root at input's position -> binary. Afterwards input stands at the
// first character behind the root's "end" and the white space after it.
void ObjectTextToBinary(TStream& input, TStream& output);
// Component resource (header + binary) -> text, and back.
void ObjectResourceToText(TStream& input, TStream& output);
void ObjectTextToResource(TStream& input, TStream& output);

namespace component {

// The platform's float text: up to 15 significant digits, "." as decimal
// separator, exponent form ("1E20", "1.5E-7") outside 1E-5 .. 1E15.
std::string FloatToStreamText(double value);

// Whole-buffer helpers.
std::string BinaryToText(const std::string& binary);
std::string TextToBinary(const std::string& text);

}  // namespace component
