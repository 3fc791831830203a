#pragma once
// The start and end of TlkReport: switches, registration on every start,
// the windows that live for the whole process, and the automation server.

#include <string>

// Runs the program; returns its exit code.
int RunTlkReport(int argc, char** argv);

// Writes the activation files and the registry values that list the
// plug-ins; RemoveRegistration undoes both. Raise on failure.
void WriteRegistration(const std::string& executable);
void RemoveRegistration();
