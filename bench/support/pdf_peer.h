#pragma once
// What the report benchmarks share with their reportlab peer: reading a
// PDF's page count and a page's text back with poppler's tools, and running
// a peer script with the Debian interpreter (where python3-reportlab lives).

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <string>

namespace bench_pdf {

// The start of a peer script: reportlab with the TrueType font of argv[2]
// registered as 'LiberationSans', and the records of the text table argv[3]
// (cp1252, CR LF) as lists of fields in `rows`.
inline constexpr const char* kPeerPrologue = R"PY(
import sys
from reportlab.pdfgen import canvas
from reportlab.lib.pagesizes import A4
from reportlab.lib.units import mm
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
pdfmetrics.registerFont(TTFont('LiberationSans', sys.argv[2]))
rows = []
with open(sys.argv[3], encoding='cp1252', newline='') as f:
    body = f.read().split('~\r\n', 1)[1]
    for line in body.split('\r\n'):
        if line:
            rows.append(line.split(','))
)PY";

inline QString Run(const QString& program, const QStringList& args, int timeoutMs = 120000) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(timeoutMs);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The page count (-1 when the file cannot be read) and, when asked, the
// text of page textPage.
inline int PdfPages(const std::string& file, int textPage = 0, std::string* pageText = nullptr) {
  const auto m = QRegularExpression(R"(Pages:\s+(\d+))").match(Run("pdfinfo", {QString::fromStdString(file)}));
  if (pageText)
    *pageText =
        Run("pdftotext", {"-f", QString::number(textPage), "-l", QString::number(textPage), QString::fromStdString(file), "-"})
            .toStdString();
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Runs a python script with its arguments; empty when it ended well, else
// what it wrote to its error output.
inline std::string RunPeerScript(const std::string& script, const QStringList& args) {
  QProcess p;
  p.start("/usr/bin/python3", QStringList{QString::fromStdString(script)} + args);
  if (!p.waitForFinished(600000) || p.exitCode() != 0) {
    const std::string error = p.readAllStandardError().toStdString();
    return error.empty() ? "no answer" : error;
  }
  return {};
}

}  // namespace bench_pdf
