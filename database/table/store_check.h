#pragma once
// Checks a storage as far as its format allows, reading only: every stored
// page reads and expands; every list's page chain is linked both ways,
// owned by its list, counted in its header and shared with no other list,
// and every item block in it is sound; every record decodes by its class;
// every index entry is in order, names a record of the index's class whose
// key it holds and is found by a positioned lookup, and every such record
// has its entry; every blob's chunks follow each other up to its size, and
// each blob is held by a record that names it. Pages and blob chunks carry
// no checksum in the format, so a changed value inside a sound structure is
// not found.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

class TGdfIndex;
class TGdfPageList;
class TGdfPersistentObject;
class TGdfStorage;
class TGdfTable;

class TGdfStoreCheck {
public:
  // Each problem found, as one line of text naming the object and address.
  using TReport = std::function<void(const std::string& problem)>;

  TGdfStoreCheck(TGdfStorage& storage, TReport report);
  // Runs every check; returns the number of problems reported.
  int Run();

private:
  void CheckPages();
  void CheckChains(TGdfPersistentObject* object);
  void CheckChain(TGdfPageList& list);
  void CheckTable(TGdfTable& table);
  void CheckIndex(TGdfTable& table, TGdfIndex& index);
  void CheckBlobs();
  void Report(const std::string& problem);

  TGdfStorage& storage_;
  TReport report_;
  int problems_ = 0;
  // Pages met in a chain or a tree, with the list that holds them.
  std::map<std::uint32_t, std::string> owners_;
  // Blob identities the records' blob fields hold (8 stored bytes), with
  // the first record that holds each.
  std::map<std::string, std::string> heldBlobs_;
};
