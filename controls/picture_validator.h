#pragma once
// Picture masks: a short pattern of what may be typed into an edit field
// (digits, letters, any character, literals, optional parts, alternatives,
// repetitions). TdcPictureValidator tests a text against a mask, normalises
// it on the way (case conversions, literals as the mask spells them) and can
// complete it with the literals that must come next (auto-fill).
//
// Mask characters: # digit, ? letter, & letter to upper case, ~ letter to
// lower case, ! any character to upper case, @ any character, *n element
// repeated n times (* alone: any number of times), [ ] optional group,
// { } group, "," alternatives, ";" escapes the next character; everything
// else is a literal matched without regard to the case of a-z. A letter is
// A-Z, a-z or a byte 129-255 (cp1252). Masks and texts may have any length;
// a mask nested more than 1000 levels deep checks as pcSyntax.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Results of a check, in this order. pcAmbiguous and pcIncompleteNoFill are
// working values of the matcher; CheckPicture returns them as pcComplete
// and pcIncomplete.
enum TPicResult : std::uint8_t {
  pcComplete,
  pcIncomplete,
  pcEmpty,
  pcError,
  pcSyntax,
  pcAmbiguous,
  pcIncompleteNoFill,
};

namespace dc::detail {
// A mask prepared once: its syntax verdict and, filled as the matcher needs
// them, the element ends. The controls build a fresh checker per keystroke
// with the same mask, so recent masks are kept per thread.
struct CompiledMask {
  std::string mask;
  bool syntaxOk = false;
  mutable std::vector<std::int32_t> elementEnd;  // 0 = not known yet
};
std::shared_ptr<const CompiledMask> CompileMask(std::string_view mask);
}  // namespace dc::detail

class TdcPictureValidator {
public:
  // Status values.
  static constexpr std::uint16_t vsOk = 0;
  static constexpr std::uint16_t vsSyntax = 1;
  // Option bit: auto-fill.
  static constexpr std::uint16_t voFill = 1;

  TdcPictureValidator(std::string_view mask, bool autoFill);
  virtual ~TdcPictureValidator() = default;

  // True when the mask is empty; otherwise CheckPicture(text, auto-fill and
  // not suppressFill) and false only for pcError. text may be changed.
  virtual bool AcceptsText(std::string& text, bool suppressFill);
  // A copy of text checked without fill: true when the mask is empty or the
  // result is pcComplete or pcEmpty.
  virtual bool IsCompleteOrEmpty(const std::string& text);
  // The check; changes text in place (normalised, filled), also on pcError.
  virtual TPicResult CheckPicture(std::string& text, bool autoFill);

  std::uint16_t Status() const { return status_; }
  std::uint16_t Options() const { return options_; }
  const std::string& Mask() const { return compiled_->mask; }

  // The syntax check alone (an empty mask fails).
  static bool SyntaxOk(const std::string& mask);

private:
  std::uint16_t status_ = vsOk;
  std::uint16_t options_ = 0;
  std::shared_ptr<const dc::detail::CompiledMask> compiled_;
};
