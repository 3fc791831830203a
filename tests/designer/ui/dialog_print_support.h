#pragma once
// Printing a definition edited through the designer's dialogs: a text table
// for its data, the saved definition printed on the virtual PDF printer by
// the host's print-only loader, and the PDF tools' answers.

#include <string>

class TBRepDesigner;
class TtxtDataset;

namespace propdlgtest {

// What a shell command writes to its standard output.
std::string CommandOutput(const std::string& command);

// A text table written to the temporary folder as name.tlk, opened as the
// data set name of the designer's first data module, with a data source
// name + "Source".
TtxtDataset* OpenTextTable(TBRepDesigner& designer, const std::string& name, const std::string& content);

// The definition the designer saves, written as title.BR2 and printed by a
// host's report printer (the report's title names the PDF). The PDF's path;
// empty after a failure, with the messages shown in messages.
std::string PrintSavedDefinition(TBRepDesigner& designer, const std::string& title, std::string& messages);

// The first page's size in points, as pdfinfo gives it; false (and what
// pdfinfo said in info) when it gives none.
bool PdfPageSize(const std::string& pdf, double& width, double& height, std::string& info);

// A word's box in the output of pdftotext -bbox, in points.
struct WordBox {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
bool FindWordBox(const std::string& bbox, const std::string& word, WordBox& box);

}  // namespace propdlgtest
