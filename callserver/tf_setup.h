#pragma once
// TfSetup: the call server's settings dialog. It reads every setting from
// the secure settings file when created and writes them all back on OK:
// section INIT, one section "CallBack<n>" per user and, with /P, the
// per-instance keys and the routing table.

#include <QDialog>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QStatusBar;
class QTabWidget;
class QWidget;
class TDataSource;
class TdcDBComboBox;
class TdcDBEdit;
class TdcDBGrid;
class TDBCheckBox;
class TDBNavigator;
class TDMCallCenter;
class TSecIniFile;
class TtxtDataset;

namespace callserver {
// Seconds as the dialog shows them: empty for 0, else minutes ":" seconds
// with two digits (90 -> "1:30").
std::string SecondsToClockText(int seconds);
// Minutes before the first ":", seconds after it; each 0 when not a number.
int ClockTextToSeconds(const std::string& text);
// The items of a plug-in list: the value names under the key in
// HKEY_LOCAL_MACHINE (empty when the key is missing).
std::vector<std::string> PluginNames(const std::string& key);
}  // namespace callserver

class TfSetup : public QDialog {
  Q_OBJECT
public:
  explicit TfSetup(TDMCallCenter& dm, QWidget* parent = nullptr);
  ~TfSetup() override;

  // Writes everything; on failure raises with the file's sections intact.
  void btOkClick();
  void done(int r) override;

  // Controls by their names (tests and the enabling rules).
  template <class T>
  T* Control(const char* name) const {
    return findChild<T*>(QString::fromLatin1(name));
  }
  TtxtDataset& UserInfo() const { return *userInfo_; }
  TtxtDataset& InstanceInfo() const { return *instanceInfo_; }
  QTabWidget* PageControl() const { return pages_; }
  QStatusBar* StatusBar() const { return statusBar_; }
  void UpdateEnabling();

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void BuildGeneralPages();
  void BuildUserPage();
  void BuildProPage();
  void ReadSettings();
  void SetupUserFields();
  void SetupInstanceFields();

  TDMCallCenter& dm_;
  std::unique_ptr<TtxtDataset> userInfo_, instanceInfo_;
  std::unique_ptr<TDataSource> dsUser_, dsInstance_, dsRouting_;
  QTabWidget* pages_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  QWidget* tsPro_ = nullptr;
  TdcDBGrid* gridUser_ = nullptr;
  // USED, SUMME and CallTo of each user as read: a value the user leaves
  // alone keeps what the file holds at OK (calls update them meanwhile).
  struct TReadValues {
    std::string used, summe, callTo;
  };
  std::map<int, TReadValues> asRead_;
  bool routingWasReadOnly_ = true;
  bool okDone_ = false;
};
