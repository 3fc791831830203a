#pragma once
// Small routines the designer's run-time layer and its dialogs share:
// unique component names, renaming data sets, path and list helpers.

#include <string>
#include <string_view>

class TComponent;
class TDataSet;
class TDataSource;
class TStrings;

// BaseName when tryPlain and owner has no component of that name; otherwise
// BaseName without its trailing digits followed by the smallest number 1,
// 2, ... that owner does not use (names compared without regard to case).
// A null owner uses no names.
std::string UniqueComponentName(const TComponent* owner, std::string_view baseName, bool tryPlain);

// Sets the data set's name, then drops leading "_" one by one; an empty
// result keeps the old name. A rename that fails restores the old name and
// raises its error again.
void RenameDatasetComponent(TDataSet* dataSet, const std::string& newName);

// A value stored on one line: every CR LF as the three characters "\~n",
// and back (the marker read without regard to case).
std::string EscapeLineBreaks(std::string_view value);
std::string UnescapeLineBreaks(std::string_view value);

// Path with a trailing "/" unless it is empty or ends with a path delimiter.
std::string AddTrailingBackslash(std::string_view path);

// True when a line of strings equals s without regard to case.
bool ListContainsText(const TStrings& strings, std::string_view s);

// The first data source among the data set's owner's components that shows
// it; null when there is none or for a null data set.
TDataSource* FindDataSourceOf(const TDataSet* dataSet);
