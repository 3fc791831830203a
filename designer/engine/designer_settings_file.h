#pragma once
// The designer's settings file "BRDESIGN.INI" in the program's folder. It is
// read only when it exists; a missing key keeps the current value. The
// designer writes [User], [Editor], [Display], [Datafieldlist] and
// [History] when its window closes; [General] and [Printer] are set by hand
// and never written.
//
// The file is cp1252 like every file of the designer. The paths it names
// (history entries, Languagefile, Helpfile) are read with
// text::StoredPathToUtf8 and written with text::Utf8PathToStored (history
// entries through StoredHistoryEntry); in memory they are the system's
// UTF-8.

#include <optional>
#include <string>
#include <vector>

#include "platform/component/graphics.h"

class TCustomIniFile;
class TDesignBandReport;

// The file's path: the program's folder followed by "BRDESIGN.INI", fixed
// the first time it is asked for; a test may point it elsewhere.
const std::string& DesignerSettingsFileName();
void SetDesignerSettingsFileName(const std::string& path);

// What every reader of the file takes from [General]: the loader's part.
struct TBRDLoaderSettings {
  bool SaveLoadPrinterSetup = false;
  bool UseDatamodules = false;
};

// The design engine's and its window's part.
struct TBRDDesignerSettings {
  // [User]
  bool AllowBlockEdit = true;
  bool AllowNewCalcFields = true;
  bool AllowSQLEdit = true;
  // [Editor]
  int GridSizeX = 4, GridSizeY = 4;
  int KeyboardMoveX = 1, KeyboardMoveY = 1;
  // [Display]
  TColor ComponentFrameColor = clGray;
  int ComponentFrameStyle = 2;  // dotted
  bool ShowComponentFrames = false;
  bool ShowBandNames = true;
  TColor BandNameFontColor = clSilver;
  bool PageRuler = false;
  int Units = 0;  // 0 mm, 1 inches, 2 pixels, 3 characters, 4 native
  // [Datafieldlist]
  int DatafieldlistTop = 0, DatafieldlistLeft = 0, DatafieldlistHeight = 0, DatafieldlistWidth = 0;
  // Set when the file holds one of them: the list then opens there.
  bool DatafieldlistRead = false;
  // [General], the designer's part
  bool UndoEnabled = true;
  bool SaveBackupFiles = true;
  std::string HelpFile;
  std::string BackupFileExtension = ".BAK";
  std::string ReportFileExtension = ".BR2";
  // [History], most recent first
  std::vector<std::string> History;
};

// [General] SaveLoadPrinterSetup, UseDatamodules and Languagefile (which
// becomes the designer's language file; a bare name is taken from the
// program's folder) and the whole [Printer] section into the report (when
// given). A printer name no installed printer has, a paper size other
// than custom without sizes, and a custom width that is no number (the
// length then stays unread) leave the report as it is.
void ReadLoaderSettings(TCustomIniFile& ini, TBRDLoaderSettings& settings, TDesignBandReport* report);
// [User], [Editor], [Display], [Datafieldlist], the designer's keys of
// [General] and the history. The help file, when the file names none, is
// "BRDUSER.HLP" in the program's folder where that exists.
void ReadDesignerSettings(TCustomIniFile& ini, TBRDDesignerSettings& settings);
// Both from the file when it exists; false when there is none (nothing
// changed). A file that cannot be read (or is refused: anything but a
// regular file, or one beyond platform::kMaxIniFileSize) is left alone as
// well, and said once per process through ShowMessageHook, with the reason.
bool ReadLoaderSettingsFile(const std::string& path, TBRDLoaderSettings& settings, TDesignBandReport* report);
bool ReadDesignerSettingsFile(const std::string& path, TBRDDesignerSettings& settings);
// A history entry (UTF-8 path) as the settings file holds it, or nothing
// when the file could not give the same name back (a line end in it,
// blanks at either end, bytes that are no UTF-8): such a name is left out
// of the file, and a warning naming it and iniFileName is shown once.
std::optional<std::string> StoredHistoryEntry(const std::string& fileName, const std::string& iniFileName);
// Sets [User], [Editor], [Display], [Datafieldlist] and [History] in the
// file as it is and saves it once, in place of the old one; every other
// line stays byte for byte. A failure leaves the old file whole and is not
// reported (false).
bool WriteDesignerSettingsFile(const std::string& path, const TBRDDesignerSettings& settings);
