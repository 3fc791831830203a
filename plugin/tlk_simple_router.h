#pragma once
// The router object: GetBestNumber and Execute over the one router window.

#include "platform/automation/auto_object.h"

class TfEditRouter;

class TTlkSimpleRouter : public automation::TAutoObject {
public:
  // window may be null: the object then answers as a router without table.
  explicit TTlkSimpleRouter(TfEditRouter* window) : window_(window) {}
  automation::TAutoResult Invoke(const QString& method, const QVariantList& args) override;
  std::vector<automation::TAutoMethod> Methods() const override;

private:
  TfEditRouter* window_;
};

// Shows a window and brings it to the front by the window system's own means.
class QWidget;
void ForceForegroundWindow(QWidget* window);
