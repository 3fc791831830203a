#pragma once
// Joins the transaction layer, and with it the whole object database, to
// the layers below it.

namespace database {
// Registers the query and table layers, then installs what the store asks
// of this layer: the shadow store's filer and the relocation records of
// local filers. Every program that uses the database system calls it at
// its start, before the system starts (GetSystem refuses to start without
// it). Later calls do nothing; safe from any thread.
void RegisterTransactionLayer();
}  // namespace database
