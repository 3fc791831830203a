#pragma once
// How a preview sizes its page: to fit the window, to its width, or at a
// zoom of its own.

#include "platform/component/class_info.h"

enum class TBRZoomState : int { brZoomToFit, brZoomToWidth, brZoomOther };

inline const TEnumInfo& BRZoomStateInfo() {
  static const TEnumInfo info{"TBRZoomState", {"brZoomToFit", "brZoomToWidth", "brZoomOther"}};
  return info;
}
