#pragma once
// What the stand-in server does with the streams a client sends at commit:
// a definition text ("DDL") is run as it is; the pages of a client's update
// list ("SUL") are read back into update-list entries, which are replayed
// through the tables' ApplyUpdate in one write transaction, followed by the
// redirection of references to records the replay stored elsewhere.

#include <cstdint>
#include <string>
#include <vector>

#include "database/item_address.h"

class TGdfInTransStorage;

namespace dbserver {

struct TUpdateEntry {
  GdfItemAddress Address = NilItemAddress;  // the record in the table
  GdfItemAddress Table = NilItemAddress;    // the table's header
  int Mode = 0;                             // 1, 2 insert, 3 update, 4 delete
  std::string Stamp;                        // delete: the stamp as read (4 bytes)
  std::string ChangedBits;                  // insert, update
  std::string Image;                        // insert, update: the record item
};

// The entries on the pages (8192 bytes each, in list order; items in slot
// order). A page or entry that does not hold together raises EGdfException.
std::vector<TUpdateEntry> ParseUpdatePages(const std::vector<std::vector<std::uint8_t>>& pages);

// Replays the entries on the storage, whose write transaction the caller
// commits or rolls back; the first failing entry raises.
void ReplayUpdates(TGdfInTransStorage& storage, const std::vector<TUpdateEntry>& entries);

// The text of a definition stream: the bytes up to the terminating zero.
std::string DefinitionText(const std::vector<std::uint8_t>& bytes);

}  // namespace dbserver
