#pragma once
// The designer's runtime texts: the key=text lines its engine, its host
// dialogs and its window look their messages and captions up in (a host or
// the language file may replace them). The report print form holds the
// first kPrintFormTextCount lines, all of them up to "PopupMenuUngroup".

#include <string>
#include <vector>

class TStrings;

inline constexpr int kDesignerTextCount = 138;
inline constexpr int kPrintFormTextCount = 132;

// The lines, cp1252, in their stored order; a key that occurs twice keeps
// its first line in force.
const std::vector<std::string>& DesignerRuntimeTexts();
// The first count lines into messages (which are cleared first).
void AssignDesignerRuntimeTexts(TStrings& messages, int count = kDesignerTextCount);
// The text of key in the default lines ("" when the key is not there).
std::string DesignerRuntimeText(const std::string& key);
