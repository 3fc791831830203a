#pragma once
// String lists: lines of cp1252 text with an optional object per line,
// Name=Value access, and "Strings" as their streamed (defined) property.

#include <string>
#include <string_view>
#include <vector>

#include "platform/component/component.h"

class TStrings : public TPersistent {
  TV_CLASS(TStrings)
public:
  TStrings() = default;

  // Count, Strings, SetStrings (put), Insert and the text are virtual so that
  // a list can stand for lines kept elsewhere (a rich edit's paragraphs).
  virtual int Count() const { return static_cast<int>(items_.size()); }
  virtual const std::string& Strings(int index) const;
  virtual void SetStrings(int index, const std::string& s);
  TObject* Objects(int index) const;
  void SetObjects(int index, TObject* o);
  virtual int Add(const std::string& s);
  int AddObject(const std::string& s, TObject* o);
  virtual void Insert(int index, const std::string& s);
  virtual void Delete(int index);
  virtual void Clear();
  void Move(int from, int to);
  void Exchange(int a, int b);
  virtual int IndexOf(std::string_view s) const;  // without regard to case
  int IndexOfObject(const TObject* o) const;
  void AddStrings(const TStrings& other);

  // "Name=Value" lines.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  int IndexOfName(std::string_view name) const;  // without regard to case
  std::string Values(std::string_view name) const;
  // Sets the value of name's line; an empty value deletes the line.
  void SetValues(std::string_view name, const std::string& value);

  // Lines joined by CR LF (each line ends with one); setting splits at CR LF, LF or CR.
  virtual std::string Text() const;
  virtual void SetText(std::string_view text);
  std::string CommaText() const;

  void BeginUpdate();
  void EndUpdate();
  bool Equals(const TStrings& other) const;

  void Assign(const TPersistent* source) override;
  void DefineProperties(TFiler& filer) override;

  const std::vector<std::string>& Lines() const { return items_; }

protected:
  // After every change (outside BeginUpdate/EndUpdate).
  virtual void Changed();
  virtual void Changing() {}
  void CheckIndex(int index, bool allowEnd = false) const;
  std::vector<std::string> items_;
  std::vector<TObject*> objects_;
  int updateCount_ = 0;
  bool changedInUpdate_ = false;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
  TV_CLASS(TStringList)
public:
  TStringList() = default;

  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value);
  void Sort();
  // Binary search in a sorted list: true and the index when found, else the insertion index.
  bool Find(std::string_view s, int& index) const;

  int Add(const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  int IndexOf(std::string_view s) const override;

  TEvent<void(TObject*)> OnChange;
  TEvent<void(TObject*)> OnChanging;

protected:
  void Changed() override;
  void Changing() override;

private:
  int Compare(std::string_view a, std::string_view b) const;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
};
