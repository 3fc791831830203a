#pragma once
// The reader of report definitions in the designer's older tagged format:
// a version word, tagged blocks (settings, printer setup, script, rich
// texts, query parameters, data sets) and then the report's components.
// It never writes; definitions are saved in the current format.
//
// Every length and count in the file is checked against the bytes left
// before it is used, and enumeration bytes and measures against what their
// types hold: a file that breaks either is damaged ("Error in reportfile").

#include <string>

#include "platform/component/component.h"

class TDataSet;
class TDataSource;
class TDesignBandReport;
class TRuntimeComponentLoader;
class TStream;
class TWinControl;

// The reading helper: every component read from a component list of the
// format passes through Process, which attaches fields to the data set
// read last, moves database files that are no longer where the file says,
// prepares designer queries and hooks the data sets to the loader.
class TCompRead : public TComponent {
  TV_CLASS(TCompRead)
public:
  explicit TCompRead(TComponent* owner);
  TRuntimeComponentLoader* Loader = nullptr;
  TDesignBandReport* Report = nullptr;
  // The report file's name, a path (UTF-8) of up to 255 characters.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& name);
  TDataSet* CurrentDataSet() const { return dataSet_; }
  TDataSource* CurrentDataSource() const { return dataSource_; }
  void Process(TComponent* component);

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  // A database folder given with a drive letter that does not hold the
  // table (or does not exist): the report file's folder, else the
  // program's folder; empty when neither has it. Names in and out are the
  // definition's (stored code page, text::Utf8PathToStored for a path).
  std::string MovedDatabaseFolder(const std::string& fileInFolder) const;
  std::string fileName_;
  TDataSet* dataSet_ = nullptr;
  TDataSource* dataSource_ = nullptr;
};

// Reads one definition of the older format from the stream's position into
// report, creating its components with owner and parentControl; fileName
// is the report file, used to find database files that moved. True when
// the version and every block were understood. A definition without a
// component list after its blocks raises EReadError.
bool ReadLegacyReport(TStream& stream, TRuntimeComponentLoader* loader, TDesignBandReport* report, TComponent* owner,
                      TWinControl* parentControl, const std::string& fileName);

// Registers the format's classes (the designer's queries, the reading
// helper, the database engine's table and query, the rich edit control,
// forms), the design classes and the data-set framework's classes for
// component streaming. Later calls do nothing.
void RegisterLegacyReportClasses();

// The "_X_X_" names of the format: a reference to the database owner's
// component (characters 6 to 45, trailing "_" removed) and the
// component's own name (from character 46). A short name gives empty parts.
bool IsDatabaseOwnerReference(std::string_view name);
std::string ReferencedComponentName(std::string_view name);
std::string OwnComponentName(std::string_view name);

// Makes this reader the design engine's and the print-only loader's reader
// of older definitions (the engine's ReadOlderFormat slot); the loader is
// the report's bound loader, the parent control its parent control.
void InstallLegacyReportReader();
