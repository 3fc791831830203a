#pragma once
// Moving the data components of a definition that was read into a
// temporary owner over to the owner they belong to, keeping every
// reference to them.

#include <vector>

class TComponent;

// From the last of source's components to the first, each step on its own
// (a component that cannot move stays where it is): data sets (with their
// fields) and data sources go to target, and the references source's
// components hold to them are set again. Data sets holding lookup fields
// that refer to a moved data set are closed for the move and opened again
// at the end. With legacyFixups, design DB texts take their field's display
// label as caption, the designer's queries hand their original SQL to
// target's expression SQL (target being a run-time data module), and every
// query's bound parameter without a value becomes one of target's parameter
// prompts. The components in stay (those source held before a definition
// was read into it) keep their owner.
void RelinkDataComponents(TComponent* source, TComponent* target, bool legacyFixups,
                          const std::vector<TComponent*>& stay = {});
