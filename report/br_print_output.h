#pragma once
// A report's print as its user learns of it: the print runs with the
// report file's name for an untitled report, and what the virtual printer
// wrote comes back as the files' full paths and as one status text for the
// window that printed.

#include <QString>

#include <functional>
#include <string>
#include <vector>

// The name an untitled report's PDF is given: the report file's name
// without folder and extension ("Anrufliste" of "/data/Anrufliste.2Tl"),
// UTF-8 as the path.
std::string BRDocumentNameOfFile(const std::string& reportFileName);

// Runs print and returns the PDF files it wrote (full paths, oldest first).
std::vector<std::string> BRPrintNamed(const std::string& reportFileName, const std::function<void()>& print);

// "Als PDF gespeichert: <full path>", one line per file; empty for none.
QString BRPrintedFilesText(const std::vector<std::string>& files);
