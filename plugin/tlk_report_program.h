#pragma once
// The start and end of TlkReport: switches, registration on every start,
// the windows that live for the whole process, and the automation server.

#include <string>

// Registers every layer the program's windows stand on: the whole object
// database, the designer's functions and the report windows. main calls it
// first, as do the tests and benchmarks that make the program's windows.
void RegisterTlkReportLayers();

// Runs the program; returns its exit code.
int RunTlkReport(int argc, char** argv);

// Writes the activation files and the registry values that list the
// plug-ins; RemoveRegistration undoes both. Raise on failure.
void WriteRegistration(const std::string& executable);
void RemoveRegistration();
