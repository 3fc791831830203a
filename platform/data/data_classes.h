#pragma once
// The data-set framework's classes that stored forms and data modules name:
// the data source and the field classes a data set makes for its columns
// (persistent fields are stored by class name).

// Registers them for component streaming; later calls do nothing.
void RegisterDataClasses();
