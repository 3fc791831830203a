#pragma once
// Moving the data components of a definition that was read into a
// temporary owner over to the owner they belong to, keeping every
// reference to them.

class TComponent;

// From the last of source's components to the first, each step on its own
// (a component that cannot move stays where it is): data sets (with their
// fields) and data sources go to target, and the references source's
// components hold to them are set again. Data sets holding lookup fields
// that refer to a moved data set are closed for the move and opened again
// at the end. With legacyFixups, design DB texts take their field's display
// label as caption, and the designer's queries hand their original SQL to
// target's expression SQL (target being a run-time data module).
void RelinkDataComponents(TComponent* source, TComponent* target, bool legacyFixups);
