/*
 * Runs the dialog that manages a report's data sets and the command that opens it. The constructor
 * collects the report's data sources into sources_, and the slots create, edit or delete data sets
 * through the registered dataset interfaces. Three lists run in parallel: row r of list_ belongs
 * to sources_[r] and to entry r + 1 of main_, whose entry 0 means no data set. Whoever adds or
 * removes a source has to change all three. EditReportDatasets prepares the providers, runs the
 * form and then hands the chosen main data set to the report.
 */
#include "designer/ui/db_setup_form.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "controls/std_db_grid.h"
#include "designer/data/dataset_interface.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/elements/shared_routines.h"
#include "designer/engine/combo_routines.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/dataset_fields.h"
#include "designer/stream/designer_routines.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/brd_listbox.h"
#include "designer/ui/field_property_form.h"
#include "designer/ui/report_expert.h"
#include "designer/ui/widget_language_target.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/text.h"

namespace {

// Push buttons in a QDialog are auto-default unless told otherwise, and one with the focus would
// take the Enter key. Turning that off leaves Enter to the default button, OK.
QPushButton* Button(QWidget* parent, const char* name, const char* utf8) {
  auto* b = new QPushButton(QString::fromUtf8(utf8), parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

// A right-button click on an entry shows its data.
class TRightClickFilter : public QObject {
public:
  // The list is the filter's parent, so the filter is deleted along with the list it points to.
  TRightClickFilter(TbrdListbox* list, TDBSetupForm* form) : QObject(list), list_(list), form_(form) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::RightButton) return false;
    // The filter sits on the list's viewport, so the event position is already in the coordinates
    // itemAt expects. A click below the last entry finds no item and gives row -1.
    const int row = list_->row(list_->itemAt(mouse->position().toPoint()));
    if (row < 0) return false;
    list_->SetItemIndex(row);
    // Called directly because selecting the row that is already current sends no change signal.
    // ShowDataClicked then checks for itself whether the data set is open.
    form_->ListChanged();
    form_->ShowDataClicked();
    return true;
  }

private:
  TbrdListbox* list_;
  TDBSetupForm* form_;
};

}  // namespace

TDBSetupForm::TDBSetupForm(TBRepDesigner* designer, TDesignBandReport* report, QWidget* parent)
    : QDialog(parent), designer_(designer), report_(report) {
  setObjectName("DBSetupForm");
  setWindowTitle(QString::fromUtf8("Tabellen"));
  setProperty("HelpContext", 90011);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  resize(575, 396);

  auto* mainGroup = new QGroupBox(QString::fromUtf8("Haupttabelle"), this);
  mainGroup->setObjectName("MainGroupBox");
  main_ = new QComboBox(mainGroup);
  main_->setObjectName("MainDSComboBox");
  (new QVBoxLayout(mainGroup))->addWidget(main_);

  auto* listGroup = new QGroupBox(QString::fromUtf8("Verfügbare Tabellen"), this);
  listGroup->setObjectName("ListGroupBox");
  list_ = new TbrdListbox(listGroup);
  list_->setObjectName("ListBox1");
  QFont fixed(QStringLiteral("Courier New"));
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setFixedPitch(true);
  fixed.setPixelSize(13);
  list_->setFont(fixed);
  properties_ = Button(listGroup, "PropertiesButton", "Eigenschaften");
  fields_ = Button(listGroup, "FieldsButton", "Felder");
  delete_ = Button(listGroup, "DeleteButton", "Löschen");
  new_ = Button(listGroup, "NewButton", "&Neu");
  newMenu_ = new QMenu(new_);
  newMenu_->setObjectName("NewMenu");
  new_->setMenu(newMenu_);
  showData_ = Button(listGroup, "ShowDataButton", "Daten anzeigen");
  auto* listButtons = new QHBoxLayout;
  for (QPushButton* b : {properties_, fields_, delete_, new_, showData_}) listButtons->addWidget(b);
  listButtons->addStretch();
  auto* listLayout = new QVBoxLayout(listGroup);
  listLayout->addWidget(list_);
  listLayout->addLayout(listButtons);

  ok_ = Button(this, "OKButton", "OK");
  ok_->setDefault(true);
  auto* okRow = new QHBoxLayout;
  okRow->addStretch();
  okRow->addWidget(ok_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mainGroup);
  layout->addWidget(listGroup, 1);
  layout->addLayout(okRow);

  // The menu action keeps the provider's position, not a pointer, and NewDataset looks it up
  // again. The order of DatasetInterfaceList therefore has to stay the same while the form is
  // open.
  const auto& providers = DatasetInterfaceList();
  for (std::size_t i = 0; i < providers.size(); ++i) {
    QAction* item = newMenu_->addAction(text::Cp1252ToQString(providers[i]->MenuTitle()));
    connect(item, &QAction::triggered, this, [this, i] { NewDataset(static_cast<int>(i)); });
  }
  new_->setEnabled(!providers.empty());

  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(properties_, &QPushButton::clicked, this, &TDBSetupForm::PropertiesClicked);
  connect(fields_, &QPushButton::clicked, this, &TDBSetupForm::FieldsClicked);
  connect(delete_, &QPushButton::clicked, this, &TDBSetupForm::DeleteClicked);
  connect(showData_, &QPushButton::clicked, this, &TDBSetupForm::ShowDataClicked);
  connect(main_, &QComboBox::currentIndexChanged, this, &TDBSetupForm::MainChanged);
  connect(list_, &QListWidget::currentRowChanged, this, &TDBSetupForm::ListChanged);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
    if (properties_->isEnabled()) PropertiesClicked();
  });
  list_->viewport()->installEventFilter(new TRightClickFilter(list_, this));

  // The lists: the report's data sources, the report's own data set chosen.
  filling_ = true;
  // Stands in for the message list when the form is built without a designer; static, because
  // messages keeps a reference to it.
  static const TStringList none;
  const TStrings& messages = designer_ ? static_cast<const TStrings&>(*designer_->RuntimeMessages()) : none;
  // This entry takes index 0 and so shifts the data sets by one: the source in list row 1 is combo
  // entry 2.
  main_->addItem(text::Cp1252ToQString(RuntimeMessageText(messages, "None")));
  CollectReportDataSources(report_, sources_);
  for (TDataSource* source : sources_) {
    list_->AddItem(DatasetDisplayName(source->DataSet()), source);
    main_->addItem(text::Cp1252ToQString(source->DataSet()->Name()));
    // The test for index 0 lets the first match win when several sources show the report's data
    // set. filling_ is set meanwhile, so the selection made here does not mark the report as
    // modified.
    if (report_ && source->DataSet() == report_->DataSet() && main_->currentIndex() == 0)
      main_->setCurrentIndex(main_->count() - 1);
  }
  filling_ = false;
  if (list_->count() > 0) list_->SetItemIndex(0);
  // Called explicitly so that the buttons are also set for an empty list, where no row change is
  // signalled.
  ListChanged();
}

void TDBSetupForm::HideEditButtons() {
  for (QPushButton* b : {delete_, fields_, properties_, new_, showData_}) b->hide();
  list_->setFixedHeight(217);
}

// Gives null when no row is selected (-1) or when the row lies beyond sources_, as can happen for
// a moment while DeleteClicked takes the lists apart.
TDataSource* TDBSetupForm::Current() const {
  const int index = list_->ItemIndex();
  return index >= 0 && index < static_cast<int>(sources_.size()) ? sources_[index] : nullptr;
}

TDataSet* TDBSetupForm::ChosenMainDataSet() const {
  // Takes the leading "None" entry off again: entry 0 becomes -1 and yields null, entry 3 yields
  // the data set of sources_[2].
  const int index = main_->currentIndex() - 1;
  return index >= 0 && index < static_cast<int>(sources_.size()) ? sources_[index]->DataSet() : nullptr;
}

// Ownership decides: a data set counts as own when it belongs to the designer's owner or to data
// module 0. Deleting depends on this, and so does the last argument of EditDataset.
bool TDBSetupForm::IsOwnDataSet(const TDataSet* dataSet) const {
  if (!dataSet || !designer_) return false;
  return dataSet->Owner() == designer_->Owner() || dataSet->Owner() == designer_->DatamoduleAt(0);
}

// Recomputes the button states from the selected entry. Deleting needs an own data set, the
// properties need a provider that knows it, and fields and data need it open. The slots that
// change a data set end with this call, since such a change need not move the selection.
void TDBSetupForm::ListChanged() {
  TDataSource* source = Current();
  TDataSet* dataSet = source ? source->DataSet() : nullptr;
  delete_->setEnabled(IsOwnDataSet(dataSet));
  properties_->setEnabled(dataSet && FindDatasetInterface(dataSet));
  const bool open = dataSet && dataSet->Active();
  fields_->setEnabled(open);
  showData_->setEnabled(open);
}

// Appends to the three lists at their ends, which keeps their rows matched. The source must
// already have a data set, as its name is read here.
void TDBSetupForm::AddSource(TDataSource* source) {
  sources_.push_back(source);
  list_->AddItem(DatasetDisplayName(source->DataSet()), source);
  list_->SetItemIndex(list_->count() - 1);
  main_->addItem(text::Cp1252ToQString(source->DataSet()->Name()));
  // A count of 2 means "None" plus this entry: the first data set a report gets becomes its main
  // one, unless something else is chosen.
  if (main_->count() == 2 && main_->currentIndex() == 0) main_->setCurrentIndex(1);
  ListChanged();
}

// Creates the data set and its source, lets the provider edit them and keeps them only when that
// is confirmed. The form's lists and the modified mark are left alone until then, so cancelling or
// an exception needs nothing more than freeing the two objects.
void TDBSetupForm::NewDataset(int provider) {
  const auto& providers = DatasetInterfaceList();
  if (!designer_ || provider < 0 || provider >= static_cast<int>(providers.size())) return;
  TbrbaseDatasetInterface* p = providers[provider];
  TComponent* module = designer_->DatamoduleAt(0);
  TDataSet* dataSet = nullptr;
  TDataSource* source = nullptr;
  try {
    dataSet = p->CreateDataset(module);
    source = p->CreateDataSource(dataSet);
    if (!p->EditDataset(module, dataSet, false)) {
      // The source goes first because it refers to the data set.
      source->Free();
      dataSet->Free();
      return;
    }
    // Named after the editing, so that the source's name follows the name the data set has by
    // then.
    source->SetName(UniqueComponentName(source->Owner(), dataSet->Name() + "Datasource", true));
  } catch (const Exception& e) {
    // Both pointers start as null, so just what was created is freed: if CreateDataSource throws,
    // source is still null and the data set alone goes.
    if (source) source->Free();
    if (dataSet) dataSet->Free();
    ShowRuntimeError(ExceptionText(e));
    return;
  }
  designer_->MarkModified(true);
  AddSource(source);
}

void TDBSetupForm::PropertiesClicked() {
  TDataSource* source = Current();
  TDataSet* dataSet = source ? source->DataSet() : nullptr;
  TbrbaseDatasetInterface* provider = dataSet ? FindDatasetInterface(dataSet) : nullptr;
  if (!provider) return;
  bool confirmed = false;
  try {
    // The last argument is true for a data set that is not the designer's own; NewDataset passes
    // false for its fresh one.
    confirmed = provider->EditDataset(dataSet->Owner(), dataSet, !IsOwnDataSet(dataSet));
  } catch (const Exception& e) {
    ShowRuntimeError(ExceptionText(e));
    return;
  }
  if (!confirmed) return;
  if (designer_) designer_->MarkModified(true);
  const int row = list_->ItemIndex();
  // The editing may have renamed the data set, so its texts in the list and in the combo box are
  // renewed in place; the row and the chosen main entry stay.
  list_->item(row)->setText(text::Cp1252ToQString(DatasetDisplayName(dataSet)));
  filling_ = true;
  main_->setItemText(row + 1, text::Cp1252ToQString(dataSet->Name()));
  filling_ = false;
  ListChanged();
}

void TDBSetupForm::DeleteClicked() {
  const int row = list_->ItemIndex();
  TDataSource* source = Current();
  if (!source || !designer_) return;
  const TStrings& messages = *designer_->RuntimeMessages();
  // The main data set cannot be deleted: list row 1 is refused while combo entry 2 is chosen.
  // Another main entry has to be picked first.
  if (main_->currentIndex() == row + 1) {
    ShowRuntimeMessage(messages, "ErrorDeleteMainDatabase");
    return;
  }
  const std::string question = RuntimeMessageText(messages, "DeleteDatabaseConfirmation");
  const int answer =
      ShowDesignerMessage(question, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel});
  if (answer == mrCancel) return;
  designer_->MarkModified(true);
  // Fetched now because the source, which leads to it, is freed before it.
  TDataSet* dataSet = source->DataSet();
  // The entries leave the three lists before the objects are freed. Taking the list item can
  // signal a row change and so run ListChanged, which must not find a freed source in sources_.
  sources_.erase(sources_.begin() + row);
  delete list_->takeItem(row);
  filling_ = true;
  main_->removeItem(row + 1);
  filling_ = false;
  source->Free();
  if (dataSet) dataSet->Free();
  // Selects the entry that moved up, or the new last one: deleting row 2 of three gives min(2, 1)
  // = 1. An emptied list gives -1, no selection.
  list_->SetItemIndex(std::min(row, list_->count() - 1));
  ListChanged();
}

void TDBSetupForm::FieldsClicked() {
  TDataSource* source = Current();
  TDataSet* dataSet = source ? source->DataSet() : nullptr;
  if (!dataSet || !designer_) return;
  // A closed data set is given fresh data fields and then opened. The loop counts down so that
  // freeing a field does not shift the ones still to be visited.
  if (!dataSet->Active()) {
    try {
      // The calculated and lookup fields stay: only the data fields follow
      // the definitions again.
      for (int i = dataSet->Fields().Count(); i-- > 0;)
        if (dataSet->Fields()[i]->FieldKind() == fkData) dataSet->Fields()[i]->Free();
      CreateFieldsWithLabels(dataSet, designer_->FieldDisplayLabels());
      dataSet->Open();
    } catch (const Exception& e) {
      // A failure is reported and the field form opens all the same, with the fields there are.
      ReportDataSetNotOpened(*dataSet, e);
    }
  }
  std::vector<TDataSet*> others;
  for (TDataSource* s : sources_)
    if (s != source && s->DataSet()) others.push_back(s->DataSet());
  // Wider than IsOwnDataSet: a data set in whichever data module may be changed, not just one in
  // module 0.
  const bool changeable = dataSet->Owner() == designer_->Owner() || dataSet->Owner()->Is<TDataModule>();
  RunFieldPropertyForm(designer_, dataSet, std::move(others), !changeable, this);
  designer_->MarkModified(true);
  ListChanged();
}

// Tests the state itself instead of relying on the disabled button, because the right-click filter
// calls it for an entry in any state.
void TDBSetupForm::ShowDataClicked() {
  if (TDataSource* source = Current(); source && source->DataSet() && source->DataSet()->Active())
    ShowDatasetData(source, this);
}

// Choosing a main data set counts as a change of the report, except while the form itself is
// filling or adjusting the combo box.
void TDBSetupForm::MainChanged() {
  if (!filling_ && designer_) designer_->MarkModified(true);
}

// QDialog leads both accept and reject through done, so the captions are renewed however the form
// is closed. The field form may have changed display labels in the meantime.
void TDBSetupForm::done(int result) {
  // The data-field elements show their fields' display labels again.
  if (designer_ && designer_->Owner())
    for (TComponent* c : designer_->Owner()->ComponentList()) {
      try {
        auto* text = component::DynamicCast<TBRDesignDBText>(c);
        if (!text || !text->DataSet()) continue;
        if (TField* field = text->DataSet()->FindField(text->DataField())) text->SetCaption(field->DisplayLabel());
      } catch (const Exception&) {
        // The caption is only the design view's label: the element keeps
        // the one it shows.
      }
    }
  QDialog::done(result);
}

// The source and its data set must not be null. The grid scrolls the data set's own cursor, which
// is why the current record is bookmarked first and looked up again at the end.
void ShowDatasetData(TDataSource* source, QWidget* parent) {
  TDataSet* dataSet = source->DataSet();
  TBookmark mark;
  try {
    mark = dataSet->GetBookmark();
  } catch (const Exception&) {
    // Without a bookmark the data set stays on the record the window
    // leaves it on; nothing of the data changes (the grid is read-only).
  }
  {
    // The inner block destroys the window and its grid before the bookmark is restored, so the
    // grid no longer follows that jump.
    QDialog window(parent);
    window.setObjectName("DatasetDataWindow");
    window.setWindowTitle(text::Cp1252ToQString(dataSet->Name()));
    auto* grid = new TDBGrid(&window);
    grid->setObjectName("DBGrid1");
    grid->SetReadOnly(true);
    grid->SetDataSource(source);
    (new QVBoxLayout(&window))->addWidget(grid);
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // On a screen of 1920 x 1080 this gives 1280 x 720. The centre (959, 539) less half the size
    // puts the top left corner at (319, 179).
    const QSize size(static_cast<int>(std::lround(area.width() * 2.0 / 3)),
                     static_cast<int>(std::lround(area.height() * 2.0 / 3)));
    window.resize(size);
    window.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    window.exec();
  }
  try {
    // The jump is left out when no bookmark could be taken or the data set has been closed since.
    if (!mark.empty() && dataSet->Active()) dataSet->GotoBookmark(mark);
  } catch (const Exception&) {
    // As above: only the current record differs; the data are unchanged.
  }
}

// Without a report the designer's current one is used; if there is none either, nothing happens.
void EditReportDatasets(TBRepDesigner& designer, TDesignBandReport* report) {
  if (!report) report = designer.BReport();
  if (!report) return;
  for (TbrbaseDatasetInterface* provider : DatasetInterfaceList()) {
    // Each provider gets the designer and copies of its name and label lists before the form
    // opens, because the form's slots call the providers' editors.
    provider->SetRuntimeEditor(&designer);
    provider->AvailableDatabaseNames.Assign(designer.AvailableDatabaseNames());
    provider->FieldDisplayLabels.Assign(designer.FieldDisplayLabels());
    provider->AvailableTableNames.Assign(designer.AvailableTableNames());
    provider->IndexDisplayLabels.Assign(designer.IndexDisplayLabels());
  }
  {
    TDBSetupForm form(&designer, report);
    if (!NewDatasetsAllowed(designer)) form.HideEditButtons();
    LoadFormLanguage(&form, "DBSetupForm");
    form.exec();
    // The only button gives OK.
    report->SetDataSet(form.ChosenMainDataSet());
  }
  // Runs after the form so that data sets created in it get the calculation handler too. Either
  // owner may be null and is then skipped.
  for (TComponent* owner : {designer.Owner(), static_cast<TComponent*>(designer.DatamoduleAt(0))})
    if (owner)
      for (TComponent* c : owner->ComponentList())
        if (auto* dataSet = component::DynamicCast<TDataSet>(c)) dataSet->OnCalcFields = designer.OnCalcFields;
}
