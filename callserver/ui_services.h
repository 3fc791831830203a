#pragma once
// Everything the call engine and the data module show to a user goes
// through one interface: the GUI implementation (timed message box, tray,
// call-engine window, administration dialogs) or the headless one (messages
// on stderr, no tray, no dialogs). The engine never depends on the tray.

#include <string>
#include <vector>

namespace callserver {

// Modal results of the standard buttons.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                          mrYes = 6, mrNo = 7, mrAll = 8 };
// Button kinds of the timed message box.
enum TButtonKind : int { bkCustom = 0, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry,
                         bkIgnore, bkAll };

class IUiServices {
public:
  virtual ~IUiServices() = default;
  // The timed message box (text lines separated by CR LF; captions
  // ";"-separated: caption, button 1, button 2).
  virtual int ShowTimedMessage(const std::string& text, const std::string& captions, int button1Kind,
                               int timeoutMs, int defaultButton, int button2Kind) = 0;
  // Tray icon bits (bit 0 listening, bit 1 caller connected, bit 2 outgoing
  // leg connected).
  virtual void SetIconState(unsigned bits) = 0;
  // The call-engine window: shown in normal state.
  virtual void ShowEngineWindow() = 0;
  // Menu items of the plug-ins.
  virtual void SetPluginMenus(bool reportVisible, bool lcrVisible) = 0;
  // The administration dialogs: false when this build cannot show them.
  virtual bool RunSetup() = 0;
  virtual bool ShowPhoneBookEditor() = 0;
  virtual bool ShowLogViewer(bool errorLog) = 0;
  virtual bool ShowAbout() = 0;
  // Opens a help page file with the associated program.
  virtual void OpenDocument(const std::string& path) = 0;
  virtual void BringToFront() = 0;
  // No windows and no tray icon: advice must not send the user there.
  virtual bool Headless() const { return false; }
};

// The services in use (the headless ones until a GUI installs its own).
IUiServices& Ui();
// Installs services (nullptr restores the headless ones); returns the old.
IUiServices* SetUi(IUiServices* ui);

// Headless services: messages go to stderr and into Messages() (the last
// few hundred), a message box "times out" at once with Cancel.
class THeadlessUi : public IUiServices {
public:
  int ShowTimedMessage(const std::string& text, const std::string& captions, int button1Kind, int timeoutMs,
                       int defaultButton, int button2Kind) override;
  void SetIconState(unsigned bits) override { iconBits_ = bits; }
  void ShowEngineWindow() override {}
  void SetPluginMenus(bool reportVisible, bool lcrVisible) override {
    reportMenu_ = reportVisible;
    lcrMenu_ = lcrVisible;
  }
  bool RunSetup() override;
  bool ShowPhoneBookEditor() override { return false; }
  bool ShowLogViewer(bool) override { return false; }
  bool ShowAbout() override { return false; }
  void OpenDocument(const std::string& path) override;
  void BringToFront() override {}
  bool Headless() const override { return true; }

  unsigned IconBits() const { return iconBits_; }
  bool ReportMenu() const { return reportMenu_; }
  bool LcrMenu() const { return lcrMenu_; }
  std::vector<std::string> Messages() const;
  void ClearMessages();

private:
  unsigned iconBits_ = 0;
  bool reportMenu_ = false, lcrMenu_ = false;
};

// The tray icon's state: IconBits and the picture index it shows.
struct TIconState {
  unsigned IconBits = 0;
  int CurrentImage = 0;
  // Returns true when the picture changed.
  bool Set(unsigned bits);
  bool SetBits(unsigned mask) { return Set(IconBits | mask); }
  bool ClearBits(unsigned mask) { return Set(IconBits & ~mask); }
};

}  // namespace callserver

// The call sites' form: one OK button, time-out in ms or -1 for none.
int ShowTimedMessage(const std::string& text, const std::string& captions, int button1Kind = callserver::bkOK,
                     int timeoutMs = -1, int defaultButton = 1, int button2Kind = callserver::bkCustom);
