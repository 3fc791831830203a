#pragma once
// Puts the desktop behind the designer's run-time layer: the application's
// clipboard and busy cursor, and message boxes for ShowMessageHook. A
// program with windows calls it once after creating its QApplication.

void InstallDesignerUi();
