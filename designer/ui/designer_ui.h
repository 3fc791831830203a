#pragma once
// Puts the desktop behind the designer's run-time layer: the application's
// clipboard and busy cursor, message boxes for ShowMessageHook, the input
// dialog of INPUTBOX, the print dialog of label reports and the watch
// through which click catchers see the mouse. A program with windows calls
// it once after creating its QApplication.

void InstallDesignerUi();
