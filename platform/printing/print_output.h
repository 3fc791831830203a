#pragma once
// What a print did, for the one who asked for it: while a TPrintOutput
// lives, every PDF the virtual printer finishes is noted in it (the
// innermost living one takes it; an outer one that asks sees it too), and
// a job without a title is named after the scope's document name (a
// report's file name, say) instead of "Document". Scopes nest; the print
// and the scope run on the same thread or hand over in order, as the report
// engine's print does.

#include <functional>
#include <string>
#include <vector>

namespace printing {

class TPrintOutput {
public:
  // documentName: the name an untitled job's file is given, a file name as
  // the system spells it (UTF-8), without folder and extension.
  explicit TPrintOutput(std::string documentName = {});
  ~TPrintOutput();
  TPrintOutput(const TPrintOutput&) = delete;
  TPrintOutput& operator=(const TPrintOutput&) = delete;

  const std::string& DocumentName() const { return documentName_; }
  // The PDF files finished while the scope lived, oldest first (full paths).
  std::vector<std::string> Files() const;
  // The last of them, empty when none.
  std::string LastFile() const;
  // Called with each file noted in this scope, on the thread that finished
  // it, after the scope has taken it: a window that waits for a print it
  // handed over learns of the file without polling.
  void SetOnFile(std::function<void(const std::string&)> onFile);
  // A scope that hands the work on (a window that opens a designer or a
  // preview, whose prints keep scopes of their own) also notes the files the
  // scopes inside it take, after them.
  void SetSeesInnerScopes(bool value);

  // The print job's side: the document name in force ("" outside any
  // scope), and a finished PDF.
  static std::string CurrentDocumentName();
  static void NoteFile(const std::string& path);

private:
  std::string documentName_;
  std::vector<std::string> files_;
  std::function<void(const std::string&)> onFile_;
  bool seesInner_ = false;
};

}  // namespace printing
