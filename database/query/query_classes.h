#pragma once
// Joins the query layer to the layers below it.

namespace database {
// Registers the table layer, then adds this layer's classes (result sets)
// to the schema factory. A program that uses queries calls it at its
// start, or calls RegisterTransactionLayer, which calls this one. Later
// calls do nothing; safe from any thread.
void RegisterQueryLayer();
}  // namespace database
