#pragma once
// Puts the desktop behind the designer's run-time layer: the application's
// clipboard and busy cursor, message boxes for ShowMessageHook, the input
// dialog of INPUTBOX and the print dialog of label reports. A program with
// windows calls it once after creating its QApplication.

void InstallDesignerUi();
