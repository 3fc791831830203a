#pragma once
// Qt's own texts in German: the standard buttons ("&Ja", "Abbrechen") and
// Qt's dialogs (font, file, colour, print) speak the program's language.
// Both programs install them when their application object starts.

class QTranslator;

namespace gui {

// Loads Qt's German catalogue (qtbase_de) into the running application.
// Returns the installed translator (owned by the application), the one
// installed before when called again, nullptr when there is no application
// or the catalogue is missing (the texts stay English then).
QTranslator* InstallQtTranslations();

}  // namespace gui
