// A real QWidget shows a model control through the view interface: the
// control stays plain data, the widget follows its bounds and repaints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "test_model.h"

using namespace component;
using namespace testmodel;

namespace {

class ControlWidget : public QWidget, public TControlView {
public:
  explicit ControlWidget(TControl* control, QWidget* parent = nullptr) : QWidget(parent), control_(control) {
    control_->SetView(this);
    BoundsChanged(control_);
  }
  ~ControlWidget() override {
    if (control_) control_->SetView(nullptr);
  }
  TControl* Control() const { return control_; }
  int Repaints = 0;

  void Invalidate(TControl*) override {
    ++Repaints;
    update();
  }
  void BoundsChanged(TControl* c) override {
    const TRect r = c->BoundsRect();
    setGeometry(r.Left, r.Top, r.Width(), r.Height());
    Invalidate(c);
  }
  void ControlDestroyed(TControl*) override {
    control_ = nullptr;
    hide();
  }
  bool ClientOrigin(const TControl*, TPoint& p) const override {
    const QPoint g = mapToGlobal(QPoint(0, 0));
    p = {g.x(), g.y()};
    return true;
  }

private:
  TControl* control_;
};

QApplication& App() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

TEST(ComponentControlWidget, WidgetFollowsTheModelControl) {
  App();
  auto form = component::MakeOwned<TTestForm>();
  form->SetBounds(0, 0, 400, 300);
  auto* label = component::Create<TTestLabel>(form.get());
  label->SetParent(form.get());
  label->SetBounds(10, 20, 100, 30);

  QWidget host;
  host.resize(400, 300);
  ControlWidget widget(label, &host);
  EXPECT_EQ(widget.geometry(), QRect(10, 20, 100, 30));

  label->SetBounds(15, 25, 50, 10);  // through the virtual SetBounds
  EXPECT_EQ(widget.geometry(), QRect(15, 25, 50, 10));
  const int before = widget.Repaints;
  label->SetColor(clRed);
  label->Font()->SetStyle({TFontStyle::fsBold});
  EXPECT_GE(widget.Repaints, before + 2);

  // Coordinates come from the widget once it shows the control.
  host.move(100, 200);
  host.show();
  const QPoint g = widget.mapToGlobal(QPoint(3, 4));
  EXPECT_EQ(label->ClientToScreen({3, 4}), (TPoint{g.x(), g.y()}));

  // Freeing the control tells the widget, which then lets go of it.
  label->Free();
  EXPECT_EQ(widget.Control(), nullptr);
  EXPECT_TRUE(widget.isHidden());
}

TEST(ComponentControlWidget, WidgetGoingFirstDetachesItself) {
  App();
  auto form = component::MakeOwned<TTestForm>();
  auto* label = component::Create<TTestLabel>(form.get());
  label->SetParent(form.get());
  {
    ControlWidget widget(label);
    EXPECT_EQ(label->View(), &widget);
  }
  EXPECT_EQ(label->View(), nullptr);
  label->SetBounds(1, 2, 3, 4);  // no view left to call
  EXPECT_EQ(label->Width(), 3);
}

}  // namespace
