#pragma once
// Joins the table layer to the schema layer below it.

namespace database {
// Adds this layer's classes (item classes, field types, tables, indexes,
// blobs) to the schema factory and installs the hooks every storage calls
// for its tables. A program that uses tables calls it at its start, or
// calls the registration of a layer above (query, transaction), which
// calls this one. Later calls do nothing; safe from any thread.
void RegisterTableLayer();
}  // namespace database
