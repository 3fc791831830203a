#pragma once
// The printing side of a GUI test binary: offscreen Qt with the virtual
// printer alone in the printer list, and one QGuiApplication for the binary.

#include <memory>
#include <string>

class QGuiApplication;

namespace testsupport {

// Offscreen (unless the caller chose a platform), no system printers, the
// virtual printer's PDFs into pdfDir.
void UseOnlyTheVirtualPrinter(const std::string& pdfDir);

// The application; appName is its argv[0], kept for the whole process.
std::unique_ptr<QGuiApplication> MakeGuiApplication(const char* appName);

}  // namespace testsupport
