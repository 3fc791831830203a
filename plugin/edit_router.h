#pragma once
// TfEditRouter: the least-cost router's table window. It holds the router
// table "SimpleRouter.tlk" open from program start to end; every lookup works
// on this open table, so rows the user posted count before they are saved.

#include <QDialog>

#include <exception>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TDataSource;
class TDBNavigator;
class TField;
class TdcDBGrid;
class TtxtDataset;

class TfEditRouter : public QDialog {
  Q_OBJECT
public:
  // Opens the table in dataFolder (with a trailing "/"). A failure to open
  // leaves the table closed and the window usable: it is kept as OpenError,
  // shown at the top of the window, written to standard error and raised
  // again by every lookup. Nothing waits for a user here: the program
  // creates this window before it serves its automation objects.
  explicit TfEditRouter(const std::string& dataFolder, QWidget* parent = nullptr);
  ~TfEditRouter() override;

  // The router table's file (a path, UTF-8).
  std::string TablePath() const;
  // The lookup: Result is the dial string; price and unit are written only
  // when the matching row gives a non-zero value.
  void LookupRoute(const std::string& callTo, bool& isLocked, std::string& result, int& unitInSec,
                   double& pricePerMin);

  TtxtDataset& Table() { return *table_; }
  // Why the table could not be opened, as the window shows it (UTF-8);
  // empty once it is open.
  std::string OpenError() const;

  // The window's buttons, as the user presses them.
  void TestClick();
  void CloseClick();   // "S&chließen": save, hide
  void CancelClick();  // "Abbrechen": close and reopen, hide

  // Where the window's grid goes (the layout slot above the test row).
  QVBoxLayout* GridArea() const { return gridArea_; }
  TdcDBGrid& Grid() const { return *grid_; }
  TDBNavigator& Navigator() const { return *navigator_; }
  TDataSource& Source() const { return *dataSource_; }

protected:
  // Escape presses "Abbrechen"; the title-bar close only hides.
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  // Opens the table again; a failure is kept (see OpenError) and raised.
  void OpenTable();
  void SetOpenFailure(std::exception_ptr failure);
  // The fields a lookup reads, found once per opening of the table.
  struct TRouteFields {
    TField* Nummer = nullptr;
    TField* Sperren = nullptr;
    TField* CallByCall = nullptr;
    TField* PreisProMin = nullptr;
    TField* EinheitInSec = nullptr;
  };
  const TRouteFields& RouteFields();
  // Before the table: the table's closing clears it, also while it is destroyed.
  std::optional<TRouteFields> routeFields_;
  std::unique_ptr<TtxtDataset> table_;
  std::unique_ptr<TDataSource> dataSource_;
  TDBNavigator* navigator_ = nullptr;
  TdcDBGrid* grid_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QVBoxLayout* gridArea_ = nullptr;
  QLineEdit* editTest_ = nullptr;
  QLineEdit* editResult_ = nullptr;
  QLabel* openErrorLabel_ = nullptr;
  std::exception_ptr openFailure_;
};
