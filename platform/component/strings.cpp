/*
 * Implements a list of strings, each paired with an object pointer, plus a variant that can stay
 * sorted and report changes. Texts and objects sit in two parallel vectors, so an edit that adds,
 * removes or reorders entries must treat both alike. Text edits are bracketed by Changing and
 * Changed; inside BeginUpdate and EndUpdate the string list holds its events back and sends one
 * OnChange at the end. While sorted, lookups and adds use a binary search that depends on the
 * order matching Compare.
 */
#include "platform/component/strings.h"

#include <algorithm>

#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/text.h"

using component::DynamicCast;

// Built once, on the first call; asking for the parent's class info here ensures that it exists
// first.
const TClassInfo& TStrings::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TStrings>("TStrings", &TPersistent::StaticClass()).Build();
  return info;
}

const TClassInfo& TStringList::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TStringList>("TStringList", &TStrings::StaticClass()).Creatable().Build();
  return info;
}

// With allowEnd, Count itself is valid, which lets Insert append. On a list of 3, index 3 passes
// for Insert and raises for Delete.
void TStrings::CheckIndex(int index, bool allowEnd) const {
  if (index < 0 || index > Count() || (!allowEnd && index == Count()))
    throw EStringListError("Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")");
}

const std::string& TStrings::Strings(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)];
}

void TStrings::SetStrings(int index, const std::string& s) {
  CheckIndex(index);
  Changing();
  items_[static_cast<std::size_t>(index)] = s;
  Changed();
}

TObject* TStrings::Objects(int index) const {
  CheckIndex(index);
  return objects_[static_cast<std::size_t>(index)];
}

void TStrings::SetObjects(int index, TObject* o) {
  CheckIndex(index);
  objects_[static_cast<std::size_t>(index)] = o;
}

int TStrings::Add(const std::string& s) {
  int index = Count();
  Insert(index, s);
  return index;
}

// Insert stores nullptr and calls Changed before the object is put in its place here.
int TStrings::AddObject(const std::string& s, TObject* o) {
  int index = Add(s);
  if (index >= 0) objects_[static_cast<std::size_t>(index)] = o;
  return index;
}

void TStrings::Insert(int index, const std::string& s) {
  CheckIndex(index, true);
  Changing();
  items_.insert(items_.begin() + index, s);
  objects_.insert(objects_.begin() + index, nullptr);
  Changed();
}

// Drops the object pointer without deleting the object, as Clear does.
void TStrings::Delete(int index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  objects_.erase(objects_.begin() + index);
  Changed();
}

void TStrings::Clear() {
  // Clearing an empty list reports no change.
  if (items_.empty()) return;
  Changing();
  items_.clear();
  objects_.clear();
  Changed();
}

// The target index counts after the removal, so it is where the entry ends up: moving 0 to 2 in a,
// b, c, d gives b, c, a, d.
void TStrings::Move(int from, int to) {
  if (from == to) return;
  CheckIndex(from);
  CheckIndex(to);
  Changing();
  std::string s = std::move(items_[static_cast<std::size_t>(from)]);
  TObject* o = objects_[static_cast<std::size_t>(from)];
  items_.erase(items_.begin() + from);
  objects_.erase(objects_.begin() + from);
  items_.insert(items_.begin() + to, std::move(s));
  objects_.insert(objects_.begin() + to, o);
  Changed();
}

void TStrings::Exchange(int a, int b) {
  CheckIndex(a);
  CheckIndex(b);
  Changing();
  std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
  std::swap(objects_[static_cast<std::size_t>(a)], objects_[static_cast<std::size_t>(b)]);
  Changed();
}

int TStrings::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (text::AnsiSameText(items_[static_cast<std::size_t>(i)], s)) return i;
  return -1;
}

int TStrings::IndexOfObject(const TObject* o) const {
  for (int i = 0; i < Count(); ++i)
    if (objects_[static_cast<std::size_t>(i)] == o) return i;
  return -1;
}

// The update bracket merges the single adds into one change report.
void TStrings::AddStrings(const TStrings& other) {
  BeginUpdate();
  for (int i = 0; i < other.Count(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    AddObject(other.Strings(i), at < other.objects_.size() ? other.objects_[at] : nullptr);
  }
  EndUpdate();
}

// Splits at the first '=', as ValueFromIndex does: "a=b=c" has the name "a" and the value "b=c". A
// line without '=' gives an empty string for both.
std::string TStrings::Names(int index) const {
  const std::string& s = Strings(index);
  auto eq = s.find('=');
  return eq == std::string::npos ? std::string{} : s.substr(0, eq);
}

std::string TStrings::ValueFromIndex(int index) const {
  const std::string& s = Strings(index);
  auto eq = s.find('=');
  return eq == std::string::npos ? std::string{} : s.substr(eq + 1);
}

// Finds the first matching name and skips lines without '='.
int TStrings::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<std::size_t>(i)];
    auto eq = s.find('=');
    if (eq != std::string::npos && text::AnsiSameText(std::string_view(s).substr(0, eq), name)) return i;
  }
  return -1;
}

// A missing name and a name with nothing after '=' both give an empty string; IndexOfName tells
// them apart.
std::string TStrings::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string{} : ValueFromIndex(i);
}

// An empty value removes the first line with that name, or does nothing if there is none.
// Otherwise the line is replaced in place or added.
void TStrings::SetValues(std::string_view name, const std::string& value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = std::string(name) + "=" + value;
  if (i < 0)
    Add(line);
  else
    SetStrings(i, line);
}

// Each entry, the last included, ends with CR LF. SetText adds no extra entry for that final
// break, so entries without line breaks survive a round trip.
std::string TStrings::Text() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    out += Strings(i);
    out += "\r\n";
  }
  return out;
}

// CR, LF and CR LF each end one line. In "a\r\nb" the first pass adds "a" and steps over both
// break characters to index 3, then "b" follows. "a\n\nb" gives three entries, the middle one
// empty.
void TStrings::SetText(std::string_view text) {
  BeginUpdate();
  Clear();
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
    Add(std::string(text.substr(i, j - i)));
    if (j < text.size() && text[j] == '\r') ++j;
    if (j < text.size() && text[j] == '\n') ++j;
    i = j;
  }
  EndUpdate();
}

std::string TStrings::CommaText() const {
  std::string out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i) out += ',';
    const std::string& s = items_[i];
    // Quotes go around entries that a reader could not otherwise split again: empty ones and those
    // with a space, comma, quote or control character. Inner quotes are doubled, so the entries x
    // and a"b give x,"a""b".
    bool quote = s.empty() || s.find_first_of(" ,\"") != std::string::npos ||
                 std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; });
    if (!quote) {
      out += s;
      continue;
    }
    out += '"';
    for (char c : s) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

void TStrings::BeginUpdate() { ++updateCount_; }

// Only the outermost call reports, and only if something changed; a surplus call at count 0 does
// nothing. The flag is cleared first, so edits made by a change handler are recorded afresh.
void TStrings::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0 && changedInUpdate_) {
    changedInUpdate_ = false;
    Changed();
  }
}

void TStrings::Changed() {}

// Compares the texts exactly, including case, and ignores the objects.
bool TStrings::Equals(const TStrings& other) const { return items_ == other.items_; }

void TStrings::Assign(const TPersistent* source) {
  if (auto* other = DynamicCast<TStrings>(source)) {
    // Without this test, assigning a list to itself would clear the source before it is copied.
    if (other == this) return;
    BeginUpdate();
    Clear();
    AddStrings(*other);
    EndUpdate();
    return;
  }
  TPersistent::Assign(source);
}

void TStrings::DefineProperties(TFiler& filer) {
  filer.DefineProperty(
      "Strings",
      [this](TReader& r) {
        r.ReadListBegin();
        BeginUpdate();
        // Ends the update even when reading throws, so the list cannot stay stuck with its events
        // held back.
        struct End {
          TStrings& s;
          ~End() { s.EndUpdate(); }
        } end{*this};
        Clear();
        while (!r.EndOfList()) Add(r.ReadString());
        r.ReadListEnd();
      },
      [this](TWriter& w) {
        w.WriteListBegin();
        // Only the texts are written, not the object pointers.
        for (const auto& s : items_) w.WriteString(s);
        w.WriteListEnd();
      },
      Count() > 0);
}

// --- TStringList -----------------------------------------------------------

int TStringList::Compare(std::string_view a, std::string_view b) const {
  return caseSensitive_ ? text::AnsiCompareStr(a, b) : text::AnsiCompareText(a, b);
}

// Binary search that leaves in index the match or, failing that, the place to insert. Searching
// "d" in a, c, e tries c, then e, and ends with index 2.
bool TStringList::Find(std::string_view s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = Compare(items_[static_cast<std::size_t>(mid)], s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Without dupAccept one match is enough: lo = mid with hi = mid - 1 ends the loop. With
        // dupAccept the search goes on to the left and ends at the first of the equal entries.
        if (duplicates_ != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

// With dupIgnore the result is the index of the entry already there. With dupAccept a new equal
// entry goes in front of the existing ones.
int TStringList::Add(const std::string& s) {
  if (!sorted_) return TStrings::Add(s);
  int index;
  if (Find(s, index)) {
    if (duplicates_ == TDuplicates::dupIgnore) return index;
    if (duplicates_ == TDuplicates::dupError) throw EStringListError("Stringliste erlaubt keine Duplikate");
  }
  // Calls the base version because this class's own Insert raises on a sorted list.
  TStrings::Insert(index, s);
  return index;
}

void TStringList::Insert(int index, const std::string& s) {
  if (sorted_) throw EStringListError("Operation bei sortierten Stringlisten nicht erlaubt");
  TStrings::Insert(index, s);
}

// Follows the list's case setting; a sorted list is searched through Find instead of entry by
// entry.
int TStringList::IndexOf(std::string_view s) const {
  if (!sorted_) {
    for (int i = 0; i < Count(); ++i)
      if (Compare(items_[static_cast<std::size_t>(i)], s) == 0) return i;
    return -1;
  }
  int index;
  return Find(s, index) ? index : -1;
}

void TStringList::Sort() {
  Changing();
  // Sorts indices rather than the entries so that texts and objects can be rearranged together: b,
  // a gives the order 1, 0. Texts are moved out only after sorting, since Compare still reads
  // them. Equal entries keep their relative order.
  std::vector<std::size_t> order(items_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return Compare(items_[a], items_[b]) < 0; });
  std::vector<std::string> s;
  std::vector<TObject*> o;
  for (auto i : order) {
    s.push_back(std::move(items_[i]));
    o.push_back(objects_[i]);
  }
  items_ = std::move(s);
  objects_ = std::move(o);
  Changed();
}

void TStringList::SetSorted(bool value) {
  if (sorted_ == value) return;
  // The entries are put in order before the flag is set, because Find relies on that order once
  // sorted_ is true.
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (caseSensitive_ == value) return;
  caseSensitive_ = value;
  // Find needs the order to match the comparison it uses, so a sorted list is sorted again under
  // the new setting.
  if (sorted_) Sort();
}

// During an update this only notes the change, and EndUpdate calls it again once the count is back
// to 0.
void TStringList::Changed() {
  if (updateCount_ > 0) {
    changedInUpdate_ = true;
    return;
  }
  if (OnChange) OnChange(this);
}

// Inside an update OnChanging is dropped, not postponed.
void TStringList::Changing() {
  if (updateCount_ == 0 && OnChanging) OnChanging(this);
}
