#pragma once
// The word a report opened from a file gets when measures of it break the
// page rule: those its read refused and those its paper cannot hold, each
// named as the designer shows it (the field of the report settings, or
// the band or element by its name with the field of its settings), with
// the value the file holds and what a print makes of it.

#include <string>
#include <vector>

class TCustomBandRep;
struct TBRRefusedMeasure;

// How the report was opened: to be edited, or to be printed (or
// previewed) at once, as the report window does.
enum class TMeasureWordUse { Opened, Printed };

// The word (cp1252), empty when there is nothing to say. name names the
// report to the user (cp1252).
std::string PageMeasureWord(const TCustomBandRep& report, const std::vector<TBRRefusedMeasure>& refused,
                            const std::string& name, TMeasureWordUse use);
