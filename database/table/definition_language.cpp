/*
 * Runs the text commands that create, drop and change the objects of a storage. SplitStatement
 * cuts one statement off the front of a text, and RunDefinitionStatement picks the command by its
 * first word and hands the rest to a short-lived TDefinitionRun. All parsing rests on
 * NextDefinitionToken, which also consumes its text from the front and returns a bracketed group
 * whole; Definitions then calls itself on the inside of a round group. Errors in the text are
 * raised as EGdfException, so a normal return means that the statement was carried out or was
 * empty.
 */
#include "database/table/definition_language.h"

#include <cstring>

#include "database/schema/storage.h"
#include "database/store/gdf_exception.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "lists/number_utils.h"
#include "platform/text.h"

using namespace database;

namespace {

// Control characters count as blank too. The cast keeps bytes from 128 up, as in UTF-8 names, from
// turning negative and passing as blanks.
bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string LeftTrimmed(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && Blank(s[i])) ++i;
  return s.substr(i);
}

std::string Trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && Blank(s[b])) ++b;
  while (e > b && Blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Index just past a "//" comment starting at i (at the line end).
std::size_t SkipComment(const std::string& s, std::size_t i) {
  while (i < s.size() && s[i] != '\r' && s[i] != '\n') ++i;
  return i;
}

// The caller must pass an index inside s. A single slash at the end of the text is no comment.
bool IsComment(const std::string& s, std::size_t i) { return s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/'; }

// True when every printable character of s lies in comments.
bool OnlyComments(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (IsComment(s, i)) {
      // The index now stands on the line end or past the text; the loop's own step passes over it.
      i = SkipComment(s, i);
      continue;
    }
    if (!Blank(s[i])) return false;
  }
  return true;
}

enum TKeyword { kwNone = 0, kwIndex = 1, kwTable = 2, kwUnique = 3, kwOn = 4 };

TKeyword KeywordOf(const std::string& word) {
  const std::string u = text::AsciiUpper(word);
  if (u == "INDEX") return kwIndex;
  if (u == "TABLE") return kwTable;
  if (u == "UNIQUE") return kwUnique;
  if (u == "ON") return kwOn;
  return kwNone;
}

// NextDefinitionToken marks a plain word by returning it as its own delimiter; groups and
// semicolons have a delimiter that differs from the token.
bool IsWord(const std::string& token, const std::string& delimiter) {
  return !token.empty() && delimiter == token;
}

// Names that the storage and its blob handling use for as long as it lives.
bool IsBuiltIn(const std::string& name) {
  for (const char* n : {"$ID", "$BLOB", "TBlobClassNode", "TBlobClass", "IDX_POSITION", "$ROOT", "$SPARE",
                        "$FREE_LIST", "$UPDATE_LIST"})
    if (text::AsciiSameText(name, n)) return true;
  return false;
}

// The table or index that still uses the item class (nullptr when none).
TGdfPersistentObject* UserOfClass(TGdfStorage& storage, TGdfItemClass* cls) {
  for (int i = 0; i < storage.ObjectsCount(); ++i) {
    auto* table = dynamic_cast<TGdfTable*>(storage.Child(i));
    if (!table) continue;
    TGdfItemClass* base = storage.ItemClassByPath(table->Hdr()->BaseStructureName());
    // A class is in use if it is the table's base structure, an ancestor of it or a descendant of
    // it. A sibling that merely shares an ancestor does not count.
    if (base && (base == cls || base->InheritsFrom(cls) || cls->InheritsFrom(base))) return table;
    for (int k = 0; k < table->ObjectsCount(); ++k) {
      auto* index = dynamic_cast<TGdfIndex*>(table->Child(k));
      if (!index) continue;
      // An index names its class in its IDX$Order child; the name is looked up in the tree of the
      // table's base structure, so without a base there is no match.
      auto* order = dynamic_cast<TGdfIndexObject*>(index->ChildByName("IDX$Order"));
      if (order && base && base->ClassByName(order->Hdr()->BaseObjectClass()) == cls) return index;
    }
  }
  return nullptr;
}

// Carries out the rest of one statement, after the command word. It keeps nothing but the storage,
// which must outlive it; several methods take their text by value because reading tokens eats it
// up.
class TDefinitionRun {
public:
  explicit TDefinitionRun(TGdfStorage& storage) : storage_(storage) {}

  // Type Name [props] (children) ... ; at top level exactly one definition.
  void Definitions(std::string text, bool topLevel, int depth) {
    // Each round group costs one level of recursion, so the nesting in the text has to be bounded.
    // The top level is depth 0.
    if (depth > kMaxDefinitionDepth) throw EGdfException("Definitions nested too deep", kCodeOrdinary);
    // The object whose properties or children may still follow. A semicolon, a child group or the
    // end of the text closes it.
    TGdfPersistentObject* open = nullptr;
    int count = 0;
    std::string token, delim;
    while (true) {
      NextDefinitionToken(text, token, delim);
      // Both are empty only at the end of the text; an empty group still has its bracket as
      // delimiter.
      if (delim.empty() && token.empty()) break;
      if (delim == ";") {
        if (open) storage_.CloseDefinitions(open);
        open = nullptr;
        continue;
      }
      if (delim == "[") {
        if (!open) throw EGdfException("Error in DDL: Create ^[%s]", kCodeOrdinary, token.c_str());
        open->SetProperties(token);
        continue;
      }
      if (delim == "(") {
        if (!open) throw EGdfException("Error in DDL: Create ^(%s)", kCodeOrdinary, token.c_str());
        // The children are defined while their owner is still open. Afterwards it is closed, so
        // properties must stand before the child group: a square group after it finds no open
        // object and is refused.
        Definitions(token, false, depth + 1);
        storage_.CloseDefinitions(open);
        open = nullptr;
        continue;
      }
      if (!IsWord(token, delim)) {
        // The rest of a statement that is neither a word nor a group.
        throw EGdfException("Unexpected DDL: %s", kCodeOrdinary, token.c_str());
      }
      const std::string type = token;
      // Kept for the error message, since reading the name removes it from the text.
      const std::string beforeName = LeftTrimmed(text);
      std::string name, nameDelim;
      NextDefinitionToken(text, name, nameDelim);
      if (!IsWord(name, nameDelim)) {
        throw EGdfException("Unexpected DDL: %s %s", kCodeOrdinary, type.c_str(), beforeName.c_str());
      }
      // Two definitions need a semicolon or a child group between them: inside a group, "A x; B y"
      // is accepted and "A x B y" is refused.
      if (open) {
        throw EGdfException("Unexpected DDL: %s %s %s", kCodeOrdinary, type.c_str(), name.c_str(),
                            LeftTrimmed(text).c_str());
      }
      if (topLevel && count > 0) {
        throw EGdfException("Unexpected Definition: %s", kCodeOrdinary,
                            (type + " " + name + (text.empty() ? "" : " " + LeftTrimmed(text))).c_str());
      }
      open = storage_.DefineObject(type, name, false);
      ++count;
    }
    if (open) storage_.CloseDefinitions(open);
    // An empty child group is allowed; an empty CREATE is not.
    if (topLevel && count == 0) throw EGdfException("Create: \"Type\" \"Name\" expected", kCodeOrdinary);
  }

  void Create(std::string rest) {
    bool unique = false, index = false, table = false, anyKeyword = false, otherKeyword = false;
    std::string token, delim;
    while (true) {
      // The text before the word is kept because a word that is no keyword is the type of a plain
      // definition, which Definitions must read again from the start.
      const std::string before = rest;
      NextDefinitionToken(rest, token, delim);
      if (!IsWord(token, delim)) {
        if (index || table) throw EGdfException("Create: \"Name\" expected", kCodeOrdinary);
        return Definitions(before, true, 0);  // raises the "expected" message
      }
      const TKeyword kw = KeywordOf(token);
      // Captures by reference, so the message shows the current word and what follows it.
      auto unexpected = [&] {
        return EGdfException("Unexpected keyword before ^%s %s", kCodeOrdinary, token.c_str(),
                             LeftTrimmed(rest).c_str());
      };
      switch (kw) {
        // UNIQUE and ON are accepted only ahead of INDEX or TABLE. ON then makes both of those
        // fail, as well as a plain word, so no statement starting with it gets through.
        case kwUnique:
        case kwOn:
          if (index || table) throw unexpected();
          if (kw == kwUnique) unique = true;
          else otherKeyword = true;
          anyKeyword = true;
          continue;
        case kwIndex:
          if (otherKeyword || index || table) throw unexpected();
          index = anyKeyword = true;
          continue;
        case kwTable:
          if (anyKeyword) throw unexpected();
          table = anyKeyword = true;
          continue;
        case kwNone:
          break;
      }
      // The first word that is no keyword is the name. "unique index IX on T (A)" arrives here
      // with the name IX, unique set and "on T (A)" left to read.
      if (index) return CreateIndex(token, rest, unique);
      if (table) return CreateTable(token, rest);
      // UNIQUE or ON without INDEX cannot introduce a plain definition.
      if (anyKeyword) throw unexpected();
      return Definitions(before, true, 0);
    }
  }

  void CreateTable(const std::string& name, std::string rest) {
    std::string token, delim;
    NextDefinitionToken(rest, token, delim);
    if (!IsWord(token, delim) || KeywordOf(token) != kwOn)
      throw EGdfException("create Table %s ^ON expected. Found: %s", kCodeOrdinary, name.c_str(), token.c_str());
    std::string structure;
    NextDefinitionToken(rest, structure, delim);
    // The short form is rewritten as an ordinary definition: "table T on S" becomes "TGdfTable T
    // [BaseStructureName=S]", so both forms take the same path.
    Definitions("TGdfTable " + name + " [BaseStructureName=" + structure + "]", true, 0);
  }

  void CreateIndex(const std::string& name, std::string rest, bool unique) {
    std::string token, delim;
    NextDefinitionToken(rest, token, delim);
    if (!IsWord(token, delim) || KeywordOf(token) != kwOn)
      throw EGdfException("create index %s ^ON expected. Found: %s", kCodeOrdinary, name.c_str(), token.c_str());
    std::string tableName;
    NextDefinitionToken(rest, tableName, delim);
    // The cast also turns away an object of that name that is not a table, with the same message
    // as a missing one.
    auto* table = dynamic_cast<TGdfTable*>(storage_.ChildByName(tableName));
    if (!table) throw EGdfException("Unknown Table: %s", kCodeOrdinary, tableName.c_str());
    std::string className;
    NextDefinitionToken(rest, token, delim);
    // The class in square brackets is optional: "IX on T [C] (A)" gives class C and fields A,
    // while without it the class name stays empty.
    if (delim == "[") {
      className = Trimmed(token);
      NextDefinitionToken(rest, token, delim);
    }
    if (delim != "(")
      throw EGdfException("create index %s on %s ^( expected. Found: %s", kCodeOrdinary, name.c_str(),
                          table->ObjectName().c_str(), delim.c_str());
    table->CreateIndexChecked(name, token, true, nullptr, unique, className);
  }

  void Parent(const std::string& rest) {
    // What is left of the statement is one path, so blanks inside it are part of the name.
    const std::string name = Trimmed(rest);
    TGdfPersistentObject* obj = storage_.FindByPath(name);
    if (!obj) throw EGdfException("Unknown Parent: %s", kCodeOrdinary, name.c_str());
    storage_.SetDefinitionParent(obj);
  }

  void Drop(const std::string& rest) {
    const std::string name = Trimmed(rest);
    TGdfPersistentObject* obj = storage_.FindByPath(name);
    // Dropping an object that does not exist is no error, unlike PARENT, REBUILD and SET on an
    // unknown name.
    if (!obj) return;
    // Tests the found object's own name, not the path as written. Both checks must come before
    // DropObject, so that a refused drop changes nothing.
    if (IsBuiltIn(obj->ObjectName()))
      throw EGdfException("Cannot drop %s: the storage uses it", kCodeOrdinary, name.c_str());
    if (auto* cls = dynamic_cast<TGdfItemClass*>(obj))
      if (TGdfPersistentObject* user = UserOfClass(storage_, cls))
        throw EGdfException("Cannot drop %s: used by %s", kCodeOrdinary, name.c_str(), user->FullName().c_str());
    obj->DropObject();
  }

  void Rebuild(const std::string& rest) {
    const std::string name = Trimmed(rest);
    auto* index = dynamic_cast<TGdfIndex*>(storage_.FindByPath(name));
    if (!index) throw EGdfException("Unknown Index: %s", kCodeOrdinary, name.c_str());
    // The $ID index has its own routine in the storage and does not go through RebuildIndex.
    if (text::AsciiSameText(index->ObjectName(), "$ID")) {
      storage_.VerifyIdIndex(true);
      return;
    }
    storage_.RebuildIndex(index);
  }

  void Set(std::string rest) {
    std::string name, delim;
    NextDefinitionToken(rest, name, delim);
    TGdfPersistentObject* obj = storage_.FindByPath(name);
    if (!obj) throw EGdfException("Unknown Object: %s", kCodeOrdinary, name.c_str());
    std::string token;
    NextDefinitionToken(rest, token, delim);
    // The properties must come as a square group right after the name, as in "T [A=1]".
    if (delim != "[") throw EGdfException("Invalid Command in SET : %s", kCodeOrdinary, token.c_str());
    obj->SetProperties(token);
  }

  void Version(const std::string& rest) {
    const std::string text = Trimmed(rest);
    int v;
    try {
      v = VersionStrToInt(text);
    } catch (const EGdfException&) {
      throw;
    } catch (const Exception& e) {
      throw EGdfException(e.what(), kCodeOrdinary);
    }
    const int current = storage_.Hdr()->SchemaVersion();
    // The schema version can stay or rise but not fall.
    if (v < current)
      throw EGdfException("Storage Schema has higher Version: %s than %s", kCodeOrdinary,
                          VersionIntToStr(current).c_str(), VersionIntToStr(v).c_str());
    storage_.Hdr()->SetSchemaVersion(v);
  }

private:
  TGdfStorage& storage_;
};

}  // namespace

namespace database {

// Cuts at the first semicolon outside brackets and comments: "create A x (B y; C z); drop w"
// returns the part up to the closing bracket and leaves " drop w". An empty result does not mean
// the end, since ";;" yields one too; the end is reached when text is empty.
std::string SplitStatement(std::string& text) {
  // The counts do not go below zero, so a stray closing bracket cannot hide later semicolons.
  int round = 0, square = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsComment(text, i)) {
      i = SkipComment(text, i);
      if (i >= text.size()) break;
      continue;
    }
    if (c == '(') ++round;
    else if (c == ')' && round > 0) --round;
    else if (c == '[') ++square;
    else if (c == ']' && square > 0) --square;
    else if (c == ';' && round == 0 && square == 0) {
      std::string statement = text.substr(0, i);
      text.erase(0, i + 1);
      return statement;
    }
  }
  // Without a closing semicolon the remainder is the last statement, an unclosed group included. A
  // trailing comment alone yields an empty string instead of a statement.
  std::string statement = OnlyComments(text) ? std::string() : Trimmed(text);
  text.clear();
  return statement;
}

// Removes the next token from the front. At the end both results are empty; a semicolon comes with
// an empty token; a group gives its opening bracket as delimiter and its inside as token; a word
// is returned in both.
void NextDefinitionToken(std::string& statement, std::string& token, std::string& delimiter) {
  std::size_t i = 0;
  while (i < statement.size()) {
    if (Blank(statement[i])) {
      ++i;
    } else if (IsComment(statement, i)) {
      i = SkipComment(statement, i);
    } else {
      break;
    }
  }
  if (i >= statement.size()) {
    token.clear();
    delimiter.clear();
    statement.clear();
    return;
  }
  const char c = statement[i];
  if (c == ';') {
    token.clear();
    delimiter = ";";
    statement.erase(0, i + 1);
    return;
  }
  if (c == '(' || c == '[') {
    // Round and square brackets share one count, so "(a [b]) c" gives the token "a [b]" and leaves
    // " c".
    int depth = 0;
    std::size_t j = i;
    for (; j < statement.size(); ++j) {
      // Brackets inside a comment are not counted. The comment itself stays in the token and is
      // skipped when a child group is read in turn.
      if (IsComment(statement, j)) {
        j = SkipComment(statement, j);
        if (j >= statement.size()) break;
        continue;
      }
      const char d = statement[j];
      if (d == '(' || d == '[') ++depth;
      else if (d == ')' || d == ']') {
        if (--depth == 0) break;
      }
    }
    delimiter = std::string(1, c);
    if (j >= statement.size()) {
      // An unclosed group would swallow the rest of the text silently.
      throw EGdfException("Missing %s in DDL: %s", kCodeOrdinary, c == '(' ? ")" : "]",
                          statement.substr(i).c_str());
    } else {
      token = statement.substr(i + 1, j - i - 1);
      statement.erase(0, j + 1);
    }
    return;
  }
  // A word ends at a blank, an opening bracket, a semicolon or a comment, so "T(A)" gives "T" and
  // leaves "(A)". The cases above have ruled these out as the first character, so a word has at
  // least one and the caller's loop moves on.
  std::size_t j = i;
  while (j < statement.size() && !Blank(statement[j]) && statement[j] != '(' && statement[j] != '[' &&
         statement[j] != ';' && !IsComment(statement, j))
    ++j;
  token = statement.substr(i, j - i);
  delimiter = token;
  statement.erase(0, j);
}

bool RunDefinitionStatement(TGdfStorage& storage, const std::string& statement) {
  std::string rest = statement;
  std::string word, delim;
  NextDefinitionToken(rest, word, delim);
  // Blanks or comments alone are not an error: false says that there was nothing to run.
  if (word.empty() && delim.empty()) return false;
  TDefinitionRun run(storage);
  const std::string u = text::AsciiUpper(word);
  if (u == "CREATE") {
    run.Create(rest);
    // Called once the whole CREATE has succeeded; an exception skips it.
    storage.CloseDefinitions(nullptr);
  } else if (u == "PARENT") {
    run.Parent(rest);
  } else if (u == "DROP") {
    run.Drop(rest);
  } else if (u == "REBUILD") {
    run.Rebuild(rest);
  } else if (u == "SET") {
    run.Set(rest);
  } else if (u == "VERSION") {
    run.Version(rest);
  } else {
    // The word is empty when the statement starts with a semicolon or an empty group, and the
    // delimiter is shown instead.
    throw EGdfException("Unknown DDL Command: %s", kCodeOrdinary, (word.empty() ? delim : word).c_str());
  }
  return true;
}

}  // namespace database
