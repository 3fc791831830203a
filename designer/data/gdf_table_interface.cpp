/*
 * Connects TGTable data sets to the designer's table dialog and carries values between the two. A
 * request goes from the provider through EditGdfTable to the installed runner; GdfTableValues
 * reads a table into plain values, and ApplyGdfTableEdit writes such values back and opens the
 * table. Both directions translate linked master fields between field names and display labels.
 * The index list is read from a probe table, and the field pairing works on labels alone.
 */
#include "designer/data/gdf_table_interface.h"

#include <algorithm>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_table_query.h"
#include "designer/data/gdf_procs.h"
#include "designer/stream/dataset_fields.h"
#include "designer/stream/designer_routines.h"
#include "designer/surface/runtime_editor.h"
#include "platform/component/class_builder.h"
#include "platform/data/data_source.h"
#include "platform/data/index_defs.h"
#include "platform/text.h"

namespace {

// The function-local static is built on first use, so a runner can be installed even during
// another unit's static initialization.
TGdfTableEditRunner& Runner() {
  static TGdfTableEditRunner runner;
  return runner;
}

// Runs one step of OK; its error goes to the application's exception hook.
template <class F>
void Shown(F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    HandleException(e);
  }
}

// Runs one step of OK whose error the dialog does not report.
template <class F>
void Quiet(F&& step) {
  try {
    step();
  } catch (const std::exception&) {
    // the table keeps what it had
  }
}

// Blank text matches a table without a database. Otherwise the text may differ from DatabaseName
// and still match, for instance a file path that FindGdfDatabase resolves to the component the
// table already uses.
bool SameDatabase(const TGTable& table, const std::string& text) {
  const std::string name = text::Trim(text);
  if (!table.Database()) return name.empty();
  return component::SameText(table.DatabaseName(), name) || FindGdfDatabase(name) == table.Database();
}

}  // namespace

const TClassInfo& TBRDesignGDFTableInterface::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRDesignGDFTableInterface>("TBRDesignGDFTableInterface",
                                                          &TbrbaseTableInterface::StaticClass())
          .Creatable()
          .Str("DatabaseName", &TBRDesignGDFTableInterface::DatabaseName, &TBRDesignGDFTableInterface::DatabaseName)
          .Bool("DefaultDatabaseOnly", &TBRDesignGDFTableInterface::DefaultDatabaseOnly,
                &TBRDesignGDFTableInterface::DefaultDatabaseOnly, false)
          .Str("SessionName", &TBRDesignGDFTableInterface::SessionName, &TBRDesignGDFTableInterface::SessionName)
          .Build();
  return info;
}

TBRDesignGDFTableInterface::TBRDesignGDFTableInterface(TComponent* owner) : TbrbaseTableInterface(owner) {
  SetMenuTitle("Table");
  RegisterGdfDataSetClasses();
  RegisterDatasetInterface(this);
}

const TClassInfo& TBRDesignGDFTableInterface::DatasetClass() const { return TGTable::StaticClass(); }

bool TBRDesignGDFTableInterface::ExecuteEditDialog(TComponent* owner, TDataSet* dataSet, bool readOnly) {
  auto* table = dynamic_cast<TGTable*>(dataSet);
  if (!table) return false;
  TGdfTableEditRequest request;
  request.Owner = owner;
  request.Table = table;
  request.Caption = table->Name();
  request.Provider = this;
  request.ReadOnly = readOnly;
  // Without an engine the list stays empty and the dialog has no master candidates.
  if (RuntimeEditor()) RuntimeEditor()->ListDataSources(request.DataSources);
  return EditGdfTable(request);
}

// The swap leaves the previous runner in the parameter, so the caller gets it back and can
// reinstall it later.
TGdfTableEditRunner SetGdfTableEditRunner(TGdfTableEditRunner runner) {
  std::swap(Runner(), runner);
  return runner;
}

bool EditGdfTable(const TGdfTableEditRequest& request) {
  if (!request.Table || !request.Provider || !Runner()) return false;
  // The caller's request is const, so the data sources are filtered in a copy.
  TGdfTableEditRequest own = request;
  // The master candidates never hold the table itself.
  std::erase_if(own.DataSources, [&](TDataSource* s) { return !s || s->DataSet() == request.Table; });
  return Runner()(own);
}

// An active table is left as it is. Both steps share one Quiet call, so an error while making the
// fields also skips the opening.
void PrepareGdfTable(TGTable& table, const TBRDesignGDFTableInterface& provider) {
  if (table.Active()) return;
  Quiet([&] {
    RecreateDatasetFields(&table, &provider.FieldDisplayLabels);
    if (!table.TableName().empty()) table.Open();
  });
}

TGdfTableEditValues GdfTableValues(const TGTable& table) {
  TGdfTableEditValues v;
  v.Name = table.Name();
  v.DatabaseText = table.Database() ? table.DatabaseName() : std::string();
  v.TableName = table.TableName();
  v.ClassName = table.StructureName();
  // An empty index name leaves the optional unset, and ApplyGdfTableEdit then does not touch the
  // table's index.
  if (!table.IndexName().empty()) v.IndexName = table.IndexName();
  v.Filter = table.Filter();
  v.QueryText = table.TableQuery()->QueryText();
  v.OrderBy = table.OrderBy();
  v.SortUseLocale = table.TableQuery()->UseLocale();
  v.Master = table.MasterSource();
  if (v.Master) v.LinkText = FieldNamesToLabels(v.Master->DataSet(), table.MasterFields());
  return v;
}

// The steps build on each other: class, database and table name come first, because the index,
// links, filter and sort order that follow refer to that table's fields.
void ApplyGdfTableEdit(TGTable& table, const TGdfTableEditValues& v, TBRDesignGDFTableInterface& provider) {
  if (!component::SameText(v.ClassName, table.StructureName())) {
    table.Close();
    table.SetStructureName(v.ClassName);
  }
  const bool tableChanged = !component::SameText(v.TableName, table.TableName());
  // The table is closed only for a real change. A new table name also assigns the database again,
  // even if the database text still matches.
  if (tableChanged || !SameDatabase(table, v.DatabaseText)) {
    table.Close();
    // A name that no component answers to gives null here, which leaves the table without a
    // database.
    if (v.DatabaseEnabled) table.SetDatabase(FindGdfDatabase(text::Trim(v.DatabaseText)));
    if (tableChanged) {
      table.SetTableName(v.TableName);
      RefreshDatasetFields(&table, &provider.FieldDisplayLabels);
    }
  }
  provider.RenameDataset(&table, v.Name);
  if (v.IndexName) table.SetIndexName(*v.IndexName);
  // The old link is removed before the new one is set, so old master fields are not combined with
  // a new master. If no master is chosen, the table stays unlinked.
  table.SetMasterSource(nullptr);
  table.SetMasterFields({});
  if (v.Master)
    Quiet([&] {
      table.SetMasterSource(v.Master);
      table.SetMasterFields(LabelsToFieldNames(v.Master->DataSet(), v.LinkText));
    });
  TGTableQuery* query = table.TableQuery();
  if (!query->Active()) Quiet([&] { query->SetActive(true); });
  table.SetAutoCalcDotedFields(true);
  Shown([&] {
    // If the filter is refused, the exception skips the next line and Filtered keeps its previous
    // state.
    table.SetFilter(v.Filter);
    table.SetFiltered(!v.Filter.empty());
  });
  Shown([&] { query->SetQueryText(text::Trim(v.QueryText)); });
  // The text is read back from the query, so after a refused text the one still held decides. With
  // a query text the flag is true even when SortUseLocale is false; without one it follows
  // SortUseLocale.
  query->SetUseAllwaysForSort(!query->QueryText().empty() ? true : v.SortUseLocale);
  Shown([&] { table.SetOrderBy(v.OrderBy); });
  query->SetUseLocale(v.SortUseLocale);
  if (table.State() == dsOpening) table.Close();
  provider.OpenDataset(&table);
}

std::vector<std::pair<std::string, std::string>> GdfIndexChoices(TGTable& probe, const TStrings& indexLabels,
                                                                 const std::string& primaryText) {
  std::vector<std::pair<std::string, std::string>> out;
  if (probe.TableName().empty()) return out;
  TIndexDefs* defs = probe.IndexDefs();
  // Clearing the flag makes Update read the definitions again instead of keeping a list it holds
  // as current.
  defs->SetUpdated(false);
  defs->Update();
  for (int i = 0; i < defs->Count(); ++i) {
    const std::string& name = defs->Items(i)->Name();
    std::string display = indexLabels.IndexOfName(name) >= 0 ? indexLabels.Values(name) : std::string();
    // An empty label counts as no label: an unlabelled index "ByName" shows as "ByName", an
    // unlabelled one without a name shows primaryText.
    if (display.empty()) display = name.empty() ? primaryText : name;
    out.emplace_back(display, name);
  }
  return out;
}

// --- linked fields -------------------------------------------------------------------------

std::vector<std::string> SplitSemicolonList(const std::string& list) {
  std::vector<std::string> parts;
  if (list.empty()) return parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = list.find(';', start);
    // Empty parts are kept so that positions hold: "A;;B" gives "A", "" and "B", and "A;" gives
    // "A" and "".
    parts.push_back(list.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  return parts;
}

// Pairing is by position: chosen_[i] belongs to details_[i], and chosen_ must not outgrow
// details_. With details "A;B" and three known links "X;Y;Z", X and Y are taken and Z is dropped.
void TFieldLinkPairing::Setup(const std::string& detailLabels, const TDataSet* master, const std::string& currentLinks) {
  details_ = SplitSemicolonList(detailLabels);
  masters_.clear();
  chosen_.clear();
  if (master)
    for (const TField* f : master->Fields()) masters_.push_back(f->DisplayLabel().empty() ? f->FieldName() : f->DisplayLabel());
  for (const std::string& link : SplitSemicolonList(currentLinks))
    if (chosen_.size() < details_.size() && std::find(masters_.begin(), masters_.end(), link) != masters_.end())
      chosen_.push_back(link);
}

std::vector<std::string> TFieldLinkPairing::PairLines() const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < chosen_.size() && i < details_.size(); ++i) lines.push_back(details_[i] + " -> " + chosen_[i]);
  return lines;
}

std::vector<std::string> TFieldLinkPairing::Offered() const {
  std::vector<std::string> out;
  for (const std::string& m : masters_)
    if (std::find(chosen_.begin(), chosen_.end(), m) == chosen_.end()) out.push_back(m);
  return out;
}

// The number of chosen labels is the index of the next detail: with two of three paired, this
// answers details_[2].
std::string TFieldLinkPairing::NextDetail() const { return CanAdd() ? details_[chosen_.size()] : std::string(); }

void TFieldLinkPairing::Add(const std::string& masterLabel) {
  if (!CanAdd()) return;
  const std::vector<std::string> offered = Offered();
  // Checking against Offered refuses both unknown labels and labels that are already paired.
  if (std::find(offered.begin(), offered.end(), masterLabel) == offered.end()) return;
  chosen_.push_back(masterLabel);
}

// The text has the form Setup takes as currentLinks, in detail order.
std::string TFieldLinkPairing::Result() const {
  std::string out;
  for (const std::string& m : chosen_) {
    if (!out.empty()) out += ';';
    out += m;
  }
  return out;
}
