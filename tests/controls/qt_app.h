#pragma once
// The one QApplication of the controls' test binary (offscreen by the test
// environment).
class QApplication;
namespace controlstest {
QApplication& App();
}
