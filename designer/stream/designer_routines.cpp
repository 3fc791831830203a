/*
 * Holds independent helpers for naming components, keeping multi-line values on one line, and
 * searching lists and owners. RenameDatasetComponent changes the object passed to it; the others
 * only compute a result.
 */
#include "designer/stream/designer_routines.h"

#include "platform/component/component.h"
#include "platform/component/name_numbers.h"
#include "platform/component/strings.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/text.h"

std::string UniqueComponentName(const TComponent* owner, std::string_view baseName, bool tryPlain) {
  auto used = [owner](const std::string& name) { return owner && owner->FindComponent(name) != nullptr; };
  std::string plain(baseName);
  if (tryPlain && !used(plain)) return plain;
  // "Query12" is cut to the stem "Query", so the next name is "Query1" if that is free, not
  // "Query121".
  std::string stem = plain;
  while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.pop_back();
  if (!owner) return stem + "1";
  // The owner keeps the numbers in use per stem; the check stays for names
  // beyond what it counts.
  for (unsigned n = FirstFreeNameNumber(*owner, stem);; ++n) {
    std::string name = stem + std::to_string(n);
    if (!used(name)) return name;
  }
}

void RenameDatasetComponent(TDataSet* dataSet, const std::string& newName) {
  if (!dataSet) return;
  const std::string oldName = dataSet->Name();
  try {
    dataSet->SetName(newName);
    std::string name = dataSet->Name();
    // "__Orders" passes through "_Orders" to "Orders". Each step is a real SetName, so the data
    // set must accept the names in between too.
    while (!name.empty() && name.front() == '_') {
      name.erase(0, 1);
      if (name.empty()) {
        dataSet->SetName(oldName);
        return;
      }
      dataSet->SetName(name);
    }
  } catch (...) {
    // The restoring call has its own handler, so an Exception from it does not replace the first
    // error, which is raised again below.
    try {
      dataSet->SetName(oldName);
    } catch (const Exception&) {
      // The old name was valid a moment ago; nothing better to restore.
    }
    throw;
  }
}

std::string EscapeLineBreaks(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Only the pair becomes a marker; a CR or LF on its own is copied as it is.
    if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
      out += "\\~n";
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::string UnescapeLineBreaks(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // All three characters must be present, so a cut-off "\~" at the end stays as text.
    if (value[i] == '\\' && i + 2 < value.size() && value[i + 1] == '~' && (value[i + 2] == 'n' || value[i + 2] == 'N')) {
      out += "\r\n";
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::string AddTrailingBackslash(std::string_view path) {
  std::string result(path);
  if (!result.empty() && result.back() != '/' && result.back() != '\\') result += '/';
  return result;
}

bool ListContainsText(const TStrings& strings, std::string_view s) {
  for (int i = 0; i < strings.Count(); ++i)
    if (text::AnsiSameText(strings.Strings(i), s)) return true;
  return false;
}

TDataSource* FindDataSourceOf(const TDataSet* dataSet) {
  if (!dataSet || !dataSet->Owner()) return nullptr;
  // A source that is not among this owner's components is not found, even when it shows the data
  // set.
  for (TComponent* c : dataSet->Owner()->ComponentList())
    if (auto* source = component::DynamicCast<TDataSource>(c); source && source->DataSet() == dataSet) return source;
  return nullptr;
}
