#pragma once
// What the stand-in server does with the streams a client sends at commit:
// a definition text ("DDL") is run as it is; the pages of a client's update
// list ("SUL") are read back into update-list entries, which are replayed
// through the tables' ApplyUpdate in one write transaction, followed by the
// redirection of references to records the replay stored elsewhere.

#include <cstdint>
#include <string>
#include <vector>

#include "database/table/update_list.h"

class TGdfInTransStorage;

namespace dbserver {

// The entries on the pages (8192 bytes each, in list order; items in slot
// order). A page that does not hold together raises EGdfException.
std::vector<database::TUpdateListEntry> ParseUpdatePages(const std::vector<std::vector<std::uint8_t>>& pages);

// Replays the entries on the storage, whose write transaction the caller
// commits or rolls back; the first failing entry raises. References that
// the replay reported as pointing at records inserted by it are then set
// to the addresses those records got.
void ReplayUpdates(TGdfInTransStorage& storage, const std::vector<database::TUpdateListEntry>& entries);

// The text of a definition stream: the bytes up to the terminating zero.
std::string DefinitionText(const std::vector<std::uint8_t>& bytes);

}  // namespace dbserver
