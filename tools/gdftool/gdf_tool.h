#pragma once
// The commands of gdftool on one opened store. A reading command (dump,
// schema, verify, blob-read) opens the file read-only in a read
// transaction and writes nothing; any other command is one write
// transaction: committed when the command succeeds, rolled back when it
// raises.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/exception.h"

class TGdfFiler;
class TGdfIndirectPageReader;
class TGdfStorage;
class TGdfTable;

// A call that names no command, an unknown one or wrong arguments: the
// message, to be followed by the usage text.
TELVANTO_EXCEPTION(EGdfToolUsage, Exception);

class TGdfTool {
public:
  // Output goes to out (UTF-8); problems found by verify too.
  explicit TGdfTool(std::ostream& out);
  ~TGdfTool();
  // args as the command line gives them (UTF-8): FILE and the PATH and
  // SCRIPT arguments are paths, the table, index and field names and the
  // values become the database's code page. Returns the exit code; raises
  // with the message (engine text) to print on errors.
  int Run(const std::vector<std::string>& args);
  // Every command with its arguments.
  static std::string Usage();

private:
  void Open(const std::string& file, bool create, bool readOnly);
  void Commit();
  void Rollback();
  void EndRead();
  TGdfTable& OpenTable(const std::string& name);
  void Ddl(const std::string& source);
  void Insert(const std::vector<std::string>& args);
  void Edit(const std::vector<std::string>& args);
  void Delete(const std::vector<std::string>& args);
  void Dump(const std::vector<std::string>& args);
  void BlobWrite(const std::vector<std::string>& args);
  void BlobRead(const std::vector<std::string>& args);
  void Schema();
  int Verify();

  std::ostream& out_;
  std::shared_ptr<TGdfFiler> filer_;
  std::unique_ptr<TGdfIndirectPageReader> reader_;
  std::unique_ptr<TGdfStorage> storage_;
};
