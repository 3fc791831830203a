#pragma once
// Plays the user of the designer's expression builder the next time it runs
// modally: keeps the expression it started with, types another one when
// given, then presses button ("OKButton", "CancelButton").

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include "designer/ui/brd_expression_builder.h"
#include "report/ui/br_expression_builder.h"

namespace designeruitest {

inline void AnswerNextBuilder(const char* button, QString* started = nullptr, const QString& expression = {}) {
  QTimer::singleShot(20, [=] {
    auto* b = qobject_cast<TBRDExpressionBuilder*>(QApplication::activeModalWidget());
    ASSERT_NE(b, nullptr) << "the expression builder is not shown";
    if (started) *started = b->Edit()->toPlainText();
    if (!expression.isEmpty()) b->Edit()->setPlainText(expression);
    b->Button(button)->click();
  });
}

}  // namespace designeruitest
