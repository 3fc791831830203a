#pragma once
// The commands of gdftool on one opened store. Each call of Run is one
// write transaction: committed when the command succeeds, rolled back when
// it raises.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class TGdfFiler;
class TGdfIndirectPageReader;
class TGdfStorage;
class TGdfTable;

class TGdfTool {
public:
  // Output goes to out (UTF-8); problems found by verify too.
  explicit TGdfTool(std::ostream& out);
  ~TGdfTool();
  // Returns the exit code; raises with the message to print on errors.
  int Run(const std::vector<std::string>& args);

private:
  void Open(const std::string& file, bool create);
  void Commit();
  void Rollback();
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
