#pragma once
// The GUI implementation of the UI services: the timed message box, the
// tray form and the call-engine window (attached once the engine exists).

#include <functional>
#include <memory>

#include "callserver/ui_services.h"

class TfIconMain;
class TfMainWindow;
class TfMain;
class QDialog;

namespace callserver {

class TGuiUi : public IUiServices {
public:
  TGuiUi();
  ~TGuiUi() override;

  // Creates the window for the engine and applies what was asked before.
  void AttachEngine(TfMain& engine);
  void DetachEngine();
  TfIconMain& IconMain() { return *iconMain_; }
  TfMainWindow* Window() { return window_.get(); }

  int ShowTimedMessage(const std::string& text, const std::string& captions, int button1Kind, int timeoutMs,
                       int defaultButton, int button2Kind) override;
  void SetIconState(unsigned bits) override;
  void ShowEngineWindow() override;
  void SetPluginMenus(bool reportVisible, bool lcrVisible) override;
  bool RunSetup() override;
  bool ShowPhoneBookEditor() override;
  bool ShowLogViewer(bool errorLog) override;
  bool ShowAbout() override;
  void OpenDocument(const std::string& path) override;
  void BringToFront() override;

  // Called with each administration dialog before it runs modally (tests
  // drive the dialog from here).
  std::function<void(QDialog*)> OnDialogOpen;

private:
  TfMain* engine_ = nullptr;
  std::unique_ptr<TfIconMain> iconMain_;
  std::unique_ptr<TfMainWindow> window_;
  bool showRequested_ = false;
  bool phoneBookOpen_ = false;
  bool reportMenu_ = false, lcrMenu_ = false;
};

}  // namespace callserver
