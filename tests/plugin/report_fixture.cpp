/*
 * Builds the phone log list report out of live designer components and returns it as the bytes the
 * designer's stream writer gives. ListReportDefinition does the building and needs a connected
 * database that already holds the table. StandaloneListReportDefinition supplies one by importing
 * a text table in a temporary folder, and WriteReportFixtures calls that with the template's
 * header and stores the result. WithDamagedDatamodule edits finished bytes and touches no
 * component.
 */
#include "report_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/surface/runtime_editor.h"
#include "platform/component/control.h"
#include "platform/component/stream.h"
#include "platform/data/data_source.h"
#include "plugin/report_import.h"
#include "texttable/txt_dataset.h"

namespace plugintest {

// One header line per column, a "~" line, then the records. The durations fit the times: 09:15:30
// to 09:16:45 is 75 seconds, and from 09:15:40 it is 65. The second record leaves the last four
// columns empty.
const char* const kPhoneLog =
    "CallFrom:C:40::\r\nCallFromStart:D:0::\r\nCallFromStop:D:0::\r\nCallFromStopReason:I:0::\r\n"
    "CalledMSN:C:32::\r\nCalledTo:C:40::\r\nCalledToStart:D:0::\r\nCalledToStop:D:0::\r\n"
    "CalledToStopReason:I:0::\r\nCallFromTime:I:0::\r\nCalledToTime:I:0::\r\nCallUser:I:0::\r\n"
    "CallUserName:C:20::\r\nCallback:I:0::\r\nLCRfromPricePerMin:N:0::\r\nLCRfromUnitsInSec:I:0::\r\n"
    "LCRtoPricePerMin:N:0::\r\nLCRtoUnitsInSec:I:0::\r\n~\r\n"
    "0891234567,2026-12-13 09:15:30,2026-12-13 09:16:45,0,4711,030998877,2026-12-13 09:15:40,"
    "2026-12-13 09:16:45,0,75,65,1,Anna,0,0.02,60,0.02,60\r\n"
    "0401112223,2026-12-13 09:20:00,2026-12-13 09:25:12,0,4712,0221445566,2026-12-13 09:20:09,"
    "2026-12-13 09:25:12,0,312,303,2,Bernd,0,,,,\r\n";

const char* const kEndlessTitleScript =
    "[Title.BeforePrint]\r\nSETVAR('ROUNDS', 0)\r\nLOOP\r\nSETVAR('ROUNDS', GETVAR('ROUNDS') + 1)\r\nENDLOOP\r\n";

// The first run finds no RAN, skips the loop and sets RAN as its last step; a run that still sees
// the variable enters the loop and never gets that far.
const char* const kEndlessSecondRunScript =
    "[Title.BeforePrint]\r\nIF (VAREXISTS('RAN'))\r\nSETVAR('ROUNDS', 0)\r\nLOOP\r\n"
    "SETVAR('ROUNDS', GETVAR('ROUNDS') + 1)\r\nENDLOOP\r\nENDIF\r\nSETVAR('RAN', 1)\r\n";

// Components are created with the form or the data module as owner, so nothing is deleted by hand;
// db is only pointed to and must outlive the call.
std::string ListReportDefinition(TGDataBase& db, bool withVariable, const std::string& reportTitle,
                                 const std::string& script, const std::string& tableName, bool showProgress) {
  auto form = component::MakeOwned<TForm>();
  form->SetName("DefinitionForm");
  auto* report = component::Create<TDesignBandReport>(form.get());
  report->SetName("BandReport");
  report->SetParent(form.get());
  report->ShowProgressWindow = showProgress;
  report->Font()->SetName("Liberation Sans");
  report->ReportTitle = reportTitle;
  if (!script.empty()) report->Script().SetText(script);
  auto* editor = component::Create<TRuntimeComponentEditor>(form.get());
  editor->SetName("BRDesigner");
  editor->SetParentControl(report);
  editor->SetEditingEnabled(true);
  TRuntimeDatamodule* module = editor->DatamoduleAt(0);
  auto* table = component::Create<TGTable>(module);
  table->SetName(tableName);
  table->SetDatabase(&db);
  table->SetTableNameProp(tableName);
  table->Open();  // stored as active: the report opens it when it runs
  auto* source = component::Create<TDataSource>(module);
  source->SetName("PhoneLogSource");
  source->SetDataSet(table);
  report->SetDataSet(table);
  const auto band = [&](const std::string& name, TBRBandType type) {
    auto* b = component::Create<TBRDesignBand>(form.get());
    b->SetName(name);
    b->SetParent(report);
    b->SetBandType(type);
    b->SetBandHeight(60);
    return b;
  };
  // Returns the element in its own type, so that callers can chain setters such as SetCaption or
  // SetExpression.
  const auto place = [&]<class E>(E* e, TWinControl* parent, const std::string& name, double left, double width) {
    e->SetName(name);
    e->SetParent(parent);
    e->SetSize(left, 10, width, 45);
    return e;
  };
  auto* title = band("Title", TBRBandType::rbTitle);
  place(component::Create<TBRDesignLabel>(form.get()), title, "TitleLabel", 10, 600)->SetCaption("Anrufliste");
  // The brackets keep the element visible even when the variable is empty: it then shows "<>".
  if (withVariable)
    place(component::Create<TBRDesignExpr>(form.get()), title, "VarExpr", 700, 600)
        ->SetExpression("'<' + VAR(1) + '>'");
  auto* header = band("ColumnHeader", TBRBandType::rbColumnHeader);
  auto* detail = band("Detail", TBRBandType::rbDetail);
  struct Column {
    const char* field;
    const char* title;
    double width;
  };
  // Title and value of a column share left and width, so they line up. With a gap of 20 the
  // columns start at 10, 360, 580, 930 and 1370.
  double left = 10;
  for (const Column& c : {Column{"CallFrom", "Anrufer", 330}, Column{"CalledMSN", "MSN", 200},
                          Column{"CalledTo", "Ziel", 330}, Column{"CallFromStart", "Beginn", 420},
                          Column{"CallFromTime", "Dauer", 200}}) {
    place(component::Create<TBRDesignLabel>(form.get()), header, std::string(c.field) + "Title", left, c.width)
        ->SetCaption(c.title);
    auto* t = place(component::Create<TBRDesignDBText>(form.get()), detail, std::string(c.field) + "Text", left,
                    c.width);
    t->SetDataSet(table);
    t->SetDataField(c.field);
    left += c.width + 20;
  }
  TMemoryStream s;
  // The three sections go into one stream in this order; WithDamagedDatamodule relies on the data
  // module's object line standing before the table name.
  editor->SaveHeaderStream(s);
  editor->SaveDatamoduleStream(s);
  editor->SaveFormStream(s);
  return s.DataString();
}

std::string WithDamagedDatamodule(const std::string& definition) {
  // The table name's closing quote lost, as a cut-off edit leaves it.
  const auto at = definition.find("TableName = '");
  // 13 is the length of "TableName = '", so the search starts at the name itself and stops at the
  // quote that ends the line.
  const auto end = at == std::string::npos ? at : definition.find("'\r\n", at + 13);
  // Also throws when the data module's object line is missing, since npos is greater than at.
  if (end == std::string::npos || definition.find("object RuntimeDatamodule: ") > at)
    throw std::runtime_error("no table in the data module of the definition");
  std::string damaged = definition;
  damaged.erase(end, 1);
  return damaged;
}

std::string StandaloneListReportDefinition(const std::string& phoneLogText, const std::string& title,
                                           const std::string& script, bool showProgress) {
  const std::string temp = std::filesystem::temp_directory_path().string() + "/tv-report-fixtures-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a closing
  // zero.
  std::vector<char> pattern(temp.begin(), temp.end());
  pattern.push_back('\0');
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
  const std::string data = std::string(pattern.data()) + "/";
  // The unnamed stream closes at the end of the statement, so the text is on disk before Rebuild
  // reads the folder.
  std::ofstream(data + "PhoneLog.tlk", std::ios::binary) << phoneLogText;
  std::string definition;
  {
    auto root = component::MakeOwned<TForm>();
    root->SetName("fPrintTelvanto");
    auto* ta = component::Create<TGTransaction>(root.get());
    ta->SetName("TAReport");
    auto* db = component::Create<TGDataBase>(root.get());
    db->SetName("DBReport");
    db->SetDatabaseName("PrivateTlkReport");
    db->SetVersionDDLText("0.0.0.0");
    db->SetTransaction(ta);
    auto* import = component::Create<TtxtDataset>(root.get());
    TReportImport(*db, *ta, *import).Rebuild(data);
    definition = ListReportDefinition(*db, false, title, script, "PhoneLog", showProgress);
    // Disconnected, and the root destroyed with the block, before the folder holding the database
    // file is removed.
    db->SetConnected(false);
  }
  std::filesystem::remove_all(data);
  return definition;
}

void WriteReportFixtures(const std::string& folder, const std::string& phoneLogTemplate) {
  std::ifstream in(phoneLogTemplate, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Keeps the "~" line and drops the records. Without that line find gives npos, npos + 3 wraps to
  // 2, and the header has at most 2 characters, which the next check catches.
  const std::string header = text.str().substr(0, text.str().find("~\r\n") + 3);
  if (header.size() < 3) throw std::runtime_error("no phone log header in " + phoneLogTemplate);
  const std::string definition = StandaloneListReportDefinition(header, "Anrufliste");
  std::ofstream(folder + "Anrufliste.2Tl", std::ios::binary | std::ios::trunc) << definition;
}

}  // namespace plugintest
