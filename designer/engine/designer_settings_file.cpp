/*
 * Carries designer and loader settings between an INI file and plain structs. The readers hand in
 * the value in force as the default, so a missing key changes nothing, and ReadIfPresent wraps
 * them for use on a file, turning a failure into a message and false. Writing loads the existing
 * file first and replaces only its own keys, which preserves the sections other code or the user
 * maintains. File names are converted between the stored code page and UTF-8 on the way. The
 * settings path and the set of messages already shown are shared by the whole process.
 */
#include "designer/engine/designer_settings_file.h"

#include <mutex>
#include <optional>
#include <set>

#include "designer/elements/design_report.h"
#include "designer/stream/language_ini_file.h"
#include "designer/stream/runtime_messages.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace {

// The one place the path lives, for getter and setter alike. Empty at first, which
// DesignerSettingsFileName takes as not yet chosen.
std::string& PathSlot() {
  static std::string path;
  return path;
}

// A file named in the settings file (stored code page) as a path (UTF-8);
// a bare file name lives in the program's folder.
std::string InProgramFolder(const std::string& stored) {
  // Any slash or backslash counts as a path, so a relative one such as "sub\x.txt" is returned as
  // it is. The folder is joined without a separator and therefore has to end in one.
  const std::string name = text::StoredPathToUtf8(stored);
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return name;
  return platform::ProgramFolder() + name;
}

// The present value doubles as the default: without the key, the assignment puts back what was
// there. ReadInt and ReadColor work the same way.
void ReadBool(TCustomIniFile& ini, const char* section, const char* key, bool& value) {
  value = ini.ReadBool(section, key, value);
}
void ReadInt(TCustomIniFile& ini, const char* section, const char* key, int& value) {
  value = ini.ReadInteger(section, key, value);
}
void ReadColor(TCustomIniFile& ini, const char* section, const char* key, TColor& value) {
  value = static_cast<TColor>(ini.ReadInteger(section, key, static_cast<int>(value)));
}
// Text that becomes part of a path (an extension): stored code page in the
// file, UTF-8 here.
void ReadPathText(TCustomIniFile& ini, const char* section, const char* key, std::string& value) {
  // Tests for the key instead of passing value as the default, because value is already UTF-8 and
  // must not go through the conversion from the stored code page again.
  if (ini.ValueExists(section, key)) value = text::StoredPathToUtf8(ini.ReadString(section, key, ""));
}

// Applies the Printer section to the report step by step. Numbers outside their enumeration are
// ignored before any cast, and returning early keeps what has been applied so far.
void ReadPrinter(TCustomIniFile& ini, TDesignBandReport& report) {
  const char* s = "Printer";
  // An empty name is not passed on, so the report keeps the printer it has.
  if (const std::string name = ini.ReadString(s, "PrinterName", ""); !name.empty()) report.SetPrinterName(name);
  ReadBool(ini, s, "Duplex", report.PrinterSettings.Duplex);
  int copies = report.PrinterSettings.Copies;
  ReadInt(ini, s, "PrinterCopies", copies);
  report.PrinterSettings.Copies = copies;
  int bin = static_cast<int>(report.PrinterSettings.OutputBin);
  ReadInt(ini, s, "PrinterBin", bin);
  if (bin >= 0 && bin <= static_cast<int>(TBRBin::Last)) report.PrinterSettings.OutputBin = static_cast<TBRBin>(bin);
  int orientation = static_cast<int>(report.Page.Orientation());
  ReadInt(ini, s, "PageOrientation", orientation);
  if (orientation == 0 || orientation == 1) report.Page.SetOrientation(static_cast<TBROrientation>(orientation));
  int paper = static_cast<int>(report.Page.PaperSize());
  ReadInt(ini, s, "PaperSize", paper);
  // An unknown paper size also ends the section, so custom measures are not read for it.
  if (paper < 0 || paper >= kPaperSizeCount) return;
  report.Page.SetPaperSize(static_cast<TBRPaperSize>(paper));
  // Width and length count only for the custom size; for the others, keys left in the file are
  // ignored.
  if (paper != static_cast<int>(TBRPaperSize::Custom)) return;
  // In the report's units, with the decimal separator of the day; a width
  // that is no number ends the section.
  const std::string width = ini.ReadString(s, "CustomPaperWidth", "");
  if (!width.empty()) {
    double w = 0;
    // A bad width skips the length as well, leaving both measures alone, whereas a bad length
    // further down still keeps the new width.
    if (!TryStrToFloat(width, w)) return;
    report.Page.SetWidth(report.Page.Native(w, true));
  }
  const std::string length = ini.ReadString(s, "CustomPaperLength", "");
  if (!length.empty()) {
    double l = 0;
    if (!TryStrToFloat(length, l)) return;
    report.Page.SetLength(report.Page.Native(l, false));
  }
}

// Said once per process and text, not at every window or save that meets
// the same cause.
void SayOnce(const std::string& text, TMsgDlgType type) {
  static std::mutex mutex;
  static std::set<std::string> said;
  {
    // The lock covers only the set and is released before the message is shown. Otherwise a
    // message window that led to another SayOnce would block on the same mutex.
    std::lock_guard lock(mutex);
    if (!said.insert(text).second) return;
  }
  const TMsgDlgButtons ok{TMsgDlgBtn::mbOK};
  ShowDesignerMessage(text, type, ok);
}

// A settings file that is there but is not read.
void ReportUnreadSettingsFile(const std::string& path, const std::exception& e) {
  // The message text is cp1252, as its escapes show, so the UTF-8 path is converted before it is
  // joined in.
  SayOnce("Die Designer-Einstellungen in " + text::Utf8ToCp1252(path) + " werden nicht gelesen: " +
              platform::FileErrorReason(e) +
              " Es gelten die Vorgabewerte; ersetzen Sie die Datei durch eine Einstellungsdatei "
              "oder l\xF6schen Sie sie.",
          TMsgDlgType::mtError);
}

// Why the settings file could not give this name back, or nothing.
std::string UnstorableReason(const std::string& fileName, const std::string& stored) {
  // A line break would end the INI line in the middle of the name. It is tested before the
  // trimming, so a name ending in a newline gets this more exact reason.
  if (stored.find_first_of("\r\n") != std::string::npos) return "Ihr Name enth\xE4lt einen Zeilenumbruch.";
  // Blanks at the ends of a value do not survive being read back from an INI file.
  if (text::Trim(stored) != stored) return "Ihr Name beginnt oder endet mit einem Leer- oder Steuerzeichen.";
  // The last test is the round trip itself: converting back must give exactly the original name.
  // The literal below is split after \xFC because the following c is a hex digit and would be
  // taken into the escape.
  if (text::StoredPathToUtf8(stored) != fileName)
    return "Ihr Name ist kein g\xFCltiger UTF-8-Text und k\xE4me anders zur\xFC" "ck.";
  return {};
}

// Reads the file when it exists; one that cannot be read (or is refused:
// no regular file, or far too large) is said, and the settings in force
// stay.
template <class F>
bool ReadIfPresent(const std::string& path, F&& read) {
  // A missing file is a normal case and is not reported; the result is false, as after a failed
  // read.
  if (!platform::GetFileStamp(path)) return false;  // nothing there
  try {
    // The file is loaded here, before read runs, so one that cannot be loaded has not touched any
    // setting.
    TMemIniFile ini(path);
    read(ini);
    return true;
  } catch (const std::exception& e) {
    ReportUnreadSettingsFile(path, e);
    return false;
  }
}

}  // namespace

// Answers the bytes to write for one history name, or nothing after a warning.
// WriteDesignerSettingsFile asks again at every save, and SayOnce keeps the warning from
// repeating.
std::optional<std::string> StoredHistoryEntry(const std::string& fileName, const std::string& iniFileName) {
  const std::string stored = text::Utf8PathToStored(fileName);
  const std::string reason = UnstorableReason(fileName, stored);
  if (reason.empty()) return stored;
  SayOnce("Die Datei " + text::Utf8ToCp1252(fileName) +
              " wird nicht in die Liste der zuletzt benutzten Dateien in " + text::Utf8ToCp1252(iniFileName) +
              " aufgenommen. " + reason + " Benennen Sie die Datei um, damit die Liste sie behalten kann.",
          TMsgDlgType::mtWarning);
  return std::nullopt;
}

const std::string& DesignerSettingsFileName() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The default is worked out once, on first use. Callers get a reference to the slot itself, so
    // a path set later shows through a reference they already hold.
    if (PathSlot().empty()) PathSlot() = platform::ProgramFolder() + "BRDESIGN.INI";
  });
  return PathSlot();
}

void SetDesignerSettingsFileName(const std::string& path) {
  // Called for its side effect: it uses up the once flag. Without it, the first later query could
  // replace an empty path set here with the default.
  DesignerSettingsFileName();
  PathSlot() = path;
}

// The language file goes into the global LanguageFileName, not into settings. Without a report the
// Printer section is not read.
void ReadLoaderSettings(TCustomIniFile& ini, TBRDLoaderSettings& settings, TDesignBandReport* report) {
  ReadBool(ini, "General", "SaveLoadPrinterSetup", settings.SaveLoadPrinterSetup);
  ReadBool(ini, "General", "UseDatamodules", settings.UseDatamodules);
  if (ini.ValueExists("General", "Languagefile"))
    LanguageFileName = InProgramFolder(ini.ReadString("General", "Languagefile", ""));
  if (report) ReadPrinter(ini, *report);
}

void ReadDesignerSettings(TCustomIniFile& ini, TBRDDesignerSettings& v) {
  ReadBool(ini, "User", "AllowBlockEdit", v.AllowBlockEdit);
  ReadBool(ini, "User", "AllowNewCalcFields", v.AllowNewCalcFields);
  ReadBool(ini, "User", "AllowSQLEdit", v.AllowSQLEdit);
  ReadInt(ini, "Editor", "GridSizeX", v.GridSizeX);
  ReadInt(ini, "Editor", "GridSizeY", v.GridSizeY);
  ReadInt(ini, "Editor", "KeyboardMoveX", v.KeyboardMoveX);
  ReadInt(ini, "Editor", "KeyboardMoveY", v.KeyboardMoveY);
  ReadColor(ini, "Display", "ComponentFrameColor", v.ComponentFrameColor);
  ReadInt(ini, "Display", "ComponentFrameStyle", v.ComponentFrameStyle);
  ReadBool(ini, "Display", "ShowComponentFrames", v.ShowComponentFrames);
  ReadBool(ini, "Display", "ShowBandNames", v.ShowBandNames);
  ReadColor(ini, "Display", "BandNameFont.Color", v.BandNameFontColor);
  ReadBool(ini, "Display", "BReport.Page.Ruler", v.PageRuler);
  ReadInt(ini, "Display", "Units", v.Units);
  // An unknown unit becomes 0, not the earlier value: 7 in the file gives 0.
  if (v.Units < 0 || v.Units > 4) v.Units = 0;
  // One of the four keys is enough to set the flag, which tells bounds from the file apart from
  // defaults. It is not reset here when the keys are missing.
  for (const char* key : {"Top", "Left", "Height", "Width"})
    if (ini.ValueExists("Datafieldlist", key)) v.DatafieldlistRead = true;
  ReadInt(ini, "Datafieldlist", "Top", v.DatafieldlistTop);
  ReadInt(ini, "Datafieldlist", "Left", v.DatafieldlistLeft);
  ReadInt(ini, "Datafieldlist", "Height", v.DatafieldlistHeight);
  ReadInt(ini, "Datafieldlist", "Width", v.DatafieldlistWidth);
  ReadBool(ini, "General", "UndoEnabled", v.UndoEnabled);
  ReadBool(ini, "General", "SaveBackupFiles", v.SaveBackupFiles);
  // A help file named in the settings wins, even if it does not exist; the standard one is taken
  // only when it is there. Failing both, HelpFile stays as it was.
  std::string help = ini.ReadString("General", "Helpfile", "");
  if (!help.empty())
    v.HelpFile = InProgramFolder(help);
  else if (const std::string standard = platform::ProgramFolder() + "BRDUSER.HLP"; platform::FileExists(standard))
    v.HelpFile = standard;
  ReadPathText(ini, "General", "BackupFileExtension", v.BackupFileExtension);
  ReadPathText(ini, "General", "ReportFileExtension", v.ReportFileExtension);
  // The list is replaced only if the file has a first entry, and reading stops at the first gap:
  // with History1, History2 and History4, two names are read.
  if (ini.ValueExists("History", "History1")) {
    v.History.clear();
    for (int n = 1; ini.ValueExists("History", "History" + std::to_string(n)); ++n)
      v.History.push_back(text::StoredPathToUtf8(ini.ReadString("History", "History" + std::to_string(n), "")));
  }
}

bool ReadLoaderSettingsFile(const std::string& path, TBRDLoaderSettings& settings, TDesignBandReport* report) {
  return ReadIfPresent(path, [&](TCustomIniFile& ini) { ReadLoaderSettings(ini, settings, report); });
}

bool ReadDesignerSettingsFile(const std::string& path, TBRDDesignerSettings& settings) {
  return ReadIfPresent(path, [&](TCustomIniFile& ini) { ReadDesignerSettings(ini, settings); });
}

bool WriteDesignerSettingsFile(const std::string& path, const TBRDDesignerSettings& v) {
  try {
    // Loads what the file already holds, so the General and Printer sections, which are not
    // written here, survive the save.
    TMemIniFile ini(path);
    ini.WriteBool("User", "AllowBlockEdit", v.AllowBlockEdit);
    ini.WriteBool("User", "AllowNewCalcFields", v.AllowNewCalcFields);
    ini.WriteBool("User", "AllowSQLEdit", v.AllowSQLEdit);
    ini.WriteInteger("Editor", "GridSizeX", v.GridSizeX);
    ini.WriteInteger("Editor", "GridSizeY", v.GridSizeY);
    ini.WriteInteger("Editor", "KeyboardMoveX", v.KeyboardMoveX);
    ini.WriteInteger("Editor", "KeyboardMoveY", v.KeyboardMoveY);
    ini.WriteInteger("Display", "ComponentFrameColor", static_cast<int>(v.ComponentFrameColor));
    ini.WriteInteger("Display", "ComponentFrameStyle", v.ComponentFrameStyle);
    ini.WriteBool("Display", "ShowComponentFrames", v.ShowComponentFrames);
    ini.WriteBool("Display", "ShowBandNames", v.ShowBandNames);
    ini.WriteInteger("Display", "BandNameFont.Color", static_cast<int>(v.BandNameFontColor));
    ini.WriteBool("Display", "BReport.Page.Ruler", v.PageRuler);
    ini.WriteInteger("Display", "Units", v.Units);
    // All four bounds are written each time, so the next read of this file sets DatafieldlistRead.
    ini.WriteInteger("Datafieldlist", "Top", v.DatafieldlistTop);
    ini.WriteInteger("Datafieldlist", "Left", v.DatafieldlistLeft);
    ini.WriteInteger("Datafieldlist", "Height", v.DatafieldlistHeight);
    ini.WriteInteger("Datafieldlist", "Width", v.DatafieldlistWidth);
    // Each entry as text::Utf8PathToStored writes it: cp1252 where that
    // reads back as the same name, as the file always held it; else as its
    // UTF-8 bytes ("Łódź.2Tl"), which an older reader shows garbled but this
    // one reads back as it was. A name the file cannot give back stays out.
    ini.EraseSection("History");
    // Counts only the names that are stored, because a gap would end the list for the reader: if
    // the second of three is refused, the third becomes History2. The section is erased beforehand
    // so that a shorter list leaves no old entries with higher numbers.
    int n = 0;
    for (const std::string& file : v.History)
      if (const auto stored = StoredHistoryEntry(file, path))
        ini.WriteString("History", "History" + std::to_string(++n), *stored);
    // The changes so far exist only in memory; this call puts them on disk, so an exception before
    // it leaves the file as it was.
    ini.UpdateFile();
    return true;
  } catch (const std::exception&) {
    return false;  // a settings file that cannot be written is not the user's business
  }
}
