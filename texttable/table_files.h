#pragma once
// The text tables the two programs keep in their data folder, by the names
// they write and open them under. The report window copies every table of
// the folder; of tables whose names differ only in case (a copy a file
// manager made, say) it keeps these, whatever else lies beside them.

#include <array>

namespace texttable {

// The call server's logs.
inline constexpr const char* kPhoneLogFile = "PhoneLog.tlk";
inline constexpr const char* kErrorLogFile = "ErrorLog.tlk";
// The phone book as the call server opens and rewrites it, and as its
// template spells it (the name a new data folder gets it under).
inline constexpr const char* kPhoneBookFile = "PhoneBook.tlk";
inline constexpr const char* kPhoneBookTemplateFile = "Phonebook.tlk";
inline constexpr const char* kRoutingFile = "Routing.tlk";
// The users, written for the reports each time the call server opens them.
inline constexpr const char* kUserDataFile = "UserData.tlk";
// The field information of the folder's tables, as its template spells it
// (the name a new data folder gets it under), and as the text-table data
// set looks it up.
inline constexpr const char* kFieldInfoFile = "FieldInfo.tlk";
inline constexpr const char* kFieldInfoLookupFile = "FieldInfo.Tlk";
// The plug-in program's router table.
inline constexpr const char* kRouterTableFile = "SimpleRouter.tlk";

// Every name above. Where both files of a table with two names are there,
// the first in byte order is the one its program reads (PhoneBook.tlk,
// FieldInfo.Tlk): its lookup finds its own spelling first.
inline constexpr std::array kOwnTableFiles = {kPhoneLogFile,          kErrorLogFile, kPhoneBookFile,
                                              kPhoneBookTemplateFile, kRoutingFile,  kUserDataFile,
                                              kFieldInfoFile,         kFieldInfoLookupFile, kRouterTableFile};

// The call server's templates (its INITDATA folder), from which a data
// folder is made: the field information copied, the others merged.
inline constexpr std::array kTemplateFiles = {kFieldInfoFile, kPhoneLogFile, kPhoneBookTemplateFile, kErrorLogFile};

}  // namespace texttable
