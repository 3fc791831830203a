/*
 * Runs poppler's programs on a finished PDF and turns what they print into page counts, paper
 * sizes and words with positions that tests can compare. Each reader passes its arguments through
 * Run and parses the returned text. No failure is reported: a tool that cannot start gives empty
 * text, hence zero pages or no words.
 */
#pragma once
// Reading PDFs back with poppler's command-line tools (pdfinfo, pdftotext).

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace pdftools {

inline QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

struct Info {
  int pages = 0;
  double width = 0, height = 0;  // points
};

inline Info PdfInfo(const std::string& file) {
  Info info;
  const QString out = Run("pdfinfo", {QString::fromStdString(file)});
  const auto pages = QRegularExpression(R"(Pages:\s+(\d+))").match(out);
  if (pages.hasMatch()) info.pages = pages.captured(1).toInt();
  const auto size = QRegularExpression(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)").match(out);
  if (size.hasMatch()) {
    info.width = size.captured(1).toDouble();
    info.height = size.captured(2).toDouble();
  }
  return info;
}

// The closing "-" sends the text to standard output, the only channel Run returns.
inline QString PdfText(const std::string& file) {
  return Run("pdftotext", {"-layout", QString::fromStdString(file), "-"});
}

struct Word {
  QString text;
  int page = 0;
  // In points from the page's top left corner, so y grows downwards.
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

inline std::vector<Word> PdfWords(const std::string& file) {
  std::vector<Word> words;
  const QString out = Run("pdftotext", {"-bbox", QString::fromStdString(file), "-"});
  int page = 0;
  static const QRegularExpression wordRe(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (const QString& line : out.split('\n')) {
    // Words carry no page number of their own, so counting the page tags seen so far supplies it,
    // starting at 1.
    if (line.contains("<page ")) ++page;
    const auto m = wordRe.match(line);
    if (m.hasMatch())
      words.push_back({m.captured(5), page, m.captured(1).toDouble(), m.captured(2).toDouble(),
                       m.captured(3).toDouble(), m.captured(4).toDouble()});
  }
  return words;
}

}  // namespace pdftools
