#pragma once
// The designer's routines over the object database: find a database
// component by name, list a database's tables (opening a temporary
// read-only one for a file no component knows yet) and fill name lists.

#include <string>

class TComponent;
class TGDataBase;
class TStrings;

// A database name is an alias or a file, kept as a definition keeps a path
// (text::Utf8PathToStored); a database's LocalFileName is the system's path.
//
// The first database component whose component name, DatabaseName or
// LocalFileName equals name without regard to case: the application's data
// modules from the last to the first, then its forms the same way (a report
// window keeps its database on its form); each root's components in order.
TGDataBase* FindGdfDatabase(const std::string& name);

// Appends the tables of the database name (no "$" tables) to strings. A
// name no component knows is opened, when allowTemp and dataModule is one
// of the application's data modules, by a temporary read-only database of
// dataModule ("_GDF_TEMP_DB" with its transaction "_GDF_TEMP_TA"; a name
// with "." is a file path). A temporary database another data set of the
// module uses is left alone: the next free name ("_GDF_TEMP_DB1") is taken
// instead. One that will not connect is freed again, and nothing is listed.
void ListGdfTableNames(const std::string& name, TStrings& strings, bool allowTemp, TComponent* dataModule);

// strings := first (when not empty) followed, unless onlyFirst, by the lines
// of source (duplicates stay); answers first, the entry to select.
std::string FillNameList(const TStrings& source, TStrings& strings, const std::string& first, bool onlyFirst);
