#pragma once
// Window style and window state of a form, as stored in component streams
// (a report keeps them for its preview window).

#include "platform/component/class_info.h"

enum class TFormStyle : int { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum class TWindowState : int { wsNormal, wsMinimized, wsMaximized };

namespace component {
inline const TEnumInfo& FormStyleInfo() {
  static const TEnumInfo info{"TFormStyle", {"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"}};
  return info;
}
inline const TEnumInfo& WindowStateInfo() {
  static const TEnumInfo info{"TWindowState", {"wsNormal", "wsMinimized", "wsMaximized"}};
  return info;
}
}  // namespace component
