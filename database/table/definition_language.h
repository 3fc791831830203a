#pragma once
// The definition language: statements separated by ";" that create, change
// and drop schema objects (CREATE, PARENT, DROP, REBUILD, SET, VERSION).
// TGdfStorage::ExecuteDDL runs a text statement by statement through the
// storage's hooks (storage_tables.cpp); these are its pieces.

#include <string>

class TGdfStorage;

namespace database {

// The next statement of text (text keeps the rest). A ";" inside "( )",
// "[ ]" or a "//" comment does not end a statement.
std::string SplitStatement(std::string& text);

// The next token of statement (statement keeps the rest): a word (its
// delimiter is the word itself), a bracket group (the text between the
// brackets; delimiter "(" or "["), ";" (empty token, delimiter ";"), or at
// the end the rest (empty).
void NextDefinitionToken(std::string& statement, std::string& token, std::string& delimiter);

// Runs one statement; false when it is empty (which ends a run).
bool RunDefinitionStatement(TGdfStorage& storage, const std::string& statement);

// Deepest nesting of definitions one statement may hold.
constexpr int kMaxDefinitionDepth = 64;

}  // namespace database
