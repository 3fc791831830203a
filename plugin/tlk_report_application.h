#pragma once
// The report application object: Execute shows the report window.

#include "platform/automation/auto_object.h"

class QWidget;

class TTlkReportApplication : public automation::TAutoObject {
public:
  // window may be null: Execute then does nothing and succeeds.
  explicit TTlkReportApplication(QWidget* window) : window_(window) {}
  automation::TAutoResult Invoke(const QString& method, const QVariantList& args) override;
  std::vector<automation::TAutoMethod> Methods() const override { return {{QStringLiteral("Execute"), {}, {}}}; }

private:
  QWidget* window_;
};
