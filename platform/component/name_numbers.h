#pragma once
// Free numbered names: the smallest n for which an owner has no component
// named stem + n. An owner asked once keeps the numbers in use per stem from
// then on, so that naming many components after one stem stays linear.

#include <string_view>

class TComponent;

// The smallest n >= 1 for which owner has no component named stem + n as
// std::to_string writes n (names compared without regard to case). stem
// should not end in a digit.
unsigned FirstFreeNameNumber(const TComponent& owner, std::string_view stem);
