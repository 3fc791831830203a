#pragma once
// The stored report of the report window's fixtures, written by the
// designer's own stream writer: a list of the phone log ("Anrufliste":
// caller, MSN, destination, start, duration) over the table PhoneLog of the
// window's database, which the report names "fPrintTelvanto.DBReport".

#include <string>

class TGDataBase;

namespace plugintest {

// The call server's phone log with two calls: 0891234567 to 030998877 and
// 0401112223 to 0221445566.
extern const char* const kPhoneLog;

// The definition's bytes over db (connected, holding table with the phone
// log's columns, owned by a root named "fPrintTelvanto"). withVariable adds
// an expression that shows a report variable between "<" and ">". title is
// the report's title (none when empty); script the report's event script
// (lines with CR LF); the data set is named after table.
// showProgress keeps the report's printing progress window (off otherwise).
std::string ListReportDefinition(TGDataBase& db, bool withVariable, const std::string& title = "Anrufliste",
                                 const std::string& script = {}, const std::string& table = "PhoneLog",
                                 bool showProgress = false);

// A definition (as ListReportDefinition gives it) whose data-module section
// can no longer be read: its table's name lacks its closing quote. The
// report form after it is whole.
std::string WithDamagedDatamodule(const std::string& definition);

// The same over a report database of its own, built in a temporary folder
// from a phone log table's text (its header is enough).
std::string StandaloneListReportDefinition(const std::string& phoneLogText, const std::string& title,
                                           const std::string& script = {}, bool showProgress = false);

// An event script whose loop never ends: it runs once the title band is
// due, with page 1 of the document open, counting its rounds in ROUNDS.
extern const char* const kEndlessTitleScript;
// The same loop from the program's second run of the report on: a preview
// finishes, the print from it never ends.
extern const char* const kEndlessSecondRunScript;

// Writes folder + "Anrufliste.2Tl" (folder ending in "/") from the phone
// log's header in phoneLogTemplate, through a database of its own built in
// a temporary folder.
void WriteReportFixtures(const std::string& folder, const std::string& phoneLogTemplate);

}  // namespace plugintest
