#include "callserver/gui_ui.h"

#include <QDesktopServices>
#include <QUrl>

#include <cstdio>

#include "callserver/icon_main.h"
#include "callserver/main_window.h"
#include "callserver/message_box.h"
#include "platform/text.h"

namespace callserver {

namespace {
// The administration dialogs come with the grid and edit controls; until
// then their commands say so instead of doing nothing silently.
bool NotYetAvailable(const char* what) {
  std::fprintf(stderr, "telvanto: %s ist in dieser Version noch nicht verfügbar\n", what);
  return false;
}
}  // namespace

TGuiUi::TGuiUi() : iconMain_(std::make_unique<TfIconMain>()) {}
TGuiUi::~TGuiUi() = default;

void TGuiUi::AttachEngine(TfMain& engine) {
  window_ = std::make_unique<TfMainWindow>(engine, iconMain_.get());
  iconMain_->Bind(&engine, [this] { ShowEngineWindow(); });
  window_->SetPluginMenus(reportMenu_, lcrMenu_);
  if (showRequested_) window_->ShowNormal();
}

void TGuiUi::DetachEngine() { window_.reset(); }

int TGuiUi::ShowTimedMessage(const std::string& text, const std::string& captions, int button1Kind, int timeoutMs,
                             int defaultButton, int button2Kind) {
  return ShowTimedMessageBox(text, captions, button1Kind, timeoutMs, defaultButton, button2Kind);
}

void TGuiUi::SetIconState(unsigned bits) { iconMain_->SetIconState(bits); }

void TGuiUi::ShowEngineWindow() {
  showRequested_ = true;
  if (window_) window_->ShowNormal();
}

void TGuiUi::SetPluginMenus(bool reportVisible, bool lcrVisible) {
  reportMenu_ = reportVisible;
  lcrMenu_ = lcrVisible;
  if (window_) window_->SetPluginMenus(reportVisible, lcrVisible);
}

bool TGuiUi::RunSetup() { return NotYetAvailable("Das Setup"); }
bool TGuiUi::ShowPhoneBookEditor() { return NotYetAvailable("Das Telefonverzeichnis"); }
bool TGuiUi::ShowLogViewer(bool errorLog) {
  return NotYetAvailable(errorLog ? "Der Fehlerbericht" : "Die Verbindungsübersicht");
}
bool TGuiUi::ShowAbout() { return NotYetAvailable("Das Info-Fenster"); }

void TGuiUi::OpenDocument(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(text::ToQString(path)));
}

void TGuiUi::BringToFront() {
  if (window_) {
    window_->ShowNormal();
    window_->activateWindow();
  }
}

}  // namespace callserver
