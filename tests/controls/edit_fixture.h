#pragma once
// A shown dialog for the edit tests, and key helpers that type into an
// edit's surface the way a user does.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "controls/db_edit.h"
#include "platform/exception.h"
#include "platform/gui/beep.h"
#include "qt_app.h"

namespace controlstest {

// Records what reaches the application's exception hook.
class ExceptionRecorder {
public:
  ExceptionRecorder()
      : old_(SetApplicationExceptionHook([this](const std::exception& e) { messages.emplace_back(e.what()); })) {}
  ~ExceptionRecorder() { SetApplicationExceptionHook(std::move(old_)); }
  std::vector<std::string> messages;

private:
  ExceptionHook old_;
};

inline void Type(QWidget* w, const QString& keys) {
  for (QChar c : keys) QTest::keyClick(w, c.toLatin1());
}

inline void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QTest::keyClick(w, key, mods);
}

// A dialog with a default OK button; the widgets a test adds go above it.
struct AppFirst {
  AppFirst() { App(); }
};

class TestDialog : private AppFirst, public QDialog {
public:
  TestDialog() {
    layout = new QVBoxLayout(this);
    ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { ++okClicks; });
  }
  template <class W>
  W* Add(W* w) {
    layout->insertWidget(layout->count() - 1 < 0 ? 0 : layout->count(), w);
    return w;
  }
  void ShowAndActivate() {
    layout->addWidget(ok);
    show();
    QApplication::setActiveWindow(this);
    QApplication::processEvents();
  }
  QVBoxLayout* layout;
  QPushButton* ok;
  int okClicks = 0;
};

}  // namespace controlstest
