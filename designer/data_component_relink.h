#pragma once
// Moving the data components of a definition that was read into a
// temporary owner (the host form) over to their final owner (the
// definition's data module), keeping every reference to them.

#include <vector>

class TComponent;

// Walks source's components from the last to the first; each step is
// guarded (an error skips that component). Data sets (with their fields)
// and data sources move to target; the components of source that referred
// to them through "Dataset", "LookupDataset", "Datasource" or
// "MasterSource" refer to them again afterwards. With legacyFixups a design
// data-field text takes its field's display label as caption, a designer
// query's original SQL becomes target's expression SQL for it and a bound
// parameter without a value becomes a parameter prompt. Data sets closed
// for a lookup reference are opened again at the end. The components in
// stay (those source held before a definition was read into it) keep their
// owner.
void RelinkDataComponents(TComponent* source, TComponent* target, bool legacyFixups,
                          const std::vector<TComponent*>& stay = {});
