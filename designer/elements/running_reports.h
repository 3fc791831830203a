#pragma once
// The design reports whose print preparation is in force (between the
// preparation and its undo): the designer's report functions find the
// running report's elements through them. One list for the process; a
// report leaves it at the latest when it is destroyed.

#include <vector>

class TCustomBandRep;

// A copy of the list, in the order the reports joined it.
std::vector<TCustomBandRep*> RunningReports();
// Joins once; a second call changes nothing.
void AddRunningReport(TCustomBandRep* report);
void RemoveRunningReport(TCustomBandRep* report);
bool IsRunningReport(const TCustomBandRep* report);
