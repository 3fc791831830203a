#pragma once
// The windows the design engine opens, put behind its dialog table: the
// file and colour dialogs, the element popup menu, the report's printer
// setup and the clipboard's picture.

void InstallEngineDialogs();
