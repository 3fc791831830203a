/*
 * Builds the German texts a user reads when the page store fails, from one record of folder, page
 * count and cause. Each text is put together anew on every call, and the exception keeps the
 * record next to the message made from it.
 */
#include "report/br_store_failure.h"

namespace {

std::string HowFar(const TBRStoreFailure& f) {
  // The count doubles as the number of the last stored page: 3 gives "nach Seite 3". Zero or less
  // needs its own sentence, as there is no page to name.
  if (f.StoredPages <= 0) return "Der Report ist abgebrochen, bevor eine Seite gespeichert war.";
  return "Der Report ist nach Seite " + std::to_string(f.StoredPages) +
         " abgebrochen: nur diese Seiten sind zu sehen, nicht der ganze Report.";
}

std::string WhatToDo(const TBRStoreFailure& f) {
  return "Schaffen Sie Platz im Ordner " + f.Folder +
         " (oder nennen Sie mit der Umgebungsvariablen TMPDIR einen Ordner mit genug Platz) und starten Sie den "
         "Report erneut.";
}

}  // namespace

std::string TBRStoreFailure::MessageUtf8() const {
  return "Die Seiten des Reports können im temporären Ordner " + Folder + " nicht gespeichert werden.\n" + CauseUtf8 +
         "\n\n" + HowFar(*this) + "\n" + WhatToDo(*this);
}

std::string TBRStoreFailure::RefusalUtf8(TBRStoredPagesUse use) const {
  const char* refused = use == TBRStoredPagesUse::Print ? "gedruckt" : "gespeichert";
  const std::string stored =
      StoredPages <= 0 ? "im temporären Ordner " + Folder + " konnte keine Seite gespeichert werden"
                       : "nach Seite " + std::to_string(StoredPages) + " konnten im temporären Ordner " + Folder +
                             " keine Seiten mehr gespeichert werden";
  return "Der Report ist unvollständig: " + stored + ". Die Seiten werden nicht " + refused +
         ", damit kein Teil als ganzer Report ausgegeben wird.\n" + WhatToDo(*this);
}

std::string TBRStoreFailure::StatusUtf8() const {
  if (StoredPages <= 0) return "Report abgebrochen: keine Seite ließ sich in " + Folder + " speichern.";
  return "Report abgebrochen nach Seite " + std::to_string(StoredPages) + ": weitere Seiten ließen sich in " + Folder +
         " nicht speichern.";
}

// Base classes are initialised before members, so the message is built while the parameter still
// holds its strings; only then is it moved into failure_.
EBRStoreFailed::EBRStoreFailed(TBRStoreFailure failure)
    : EBRError(TMessageText::FromUtf8(failure.MessageUtf8())), failure_(std::move(failure)) {}
