/*
 * Shows the program's windows and dialogs on behalf of the call engine. Requests for the window or
 * the plug-in menus can come before AttachEngine, so they are stored in members and applied once
 * the window exists. The administration dialogs run modally: each is built on the stack, handed to
 * OnDialogOpen and then executed, so the call returns when the user closes it. DetachEngine drops
 * the window, after which the phone book and log dialogs return false.
 */
#include "callserver/gui_ui.h"

#include <QAction>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QUrl>

#include <cstdio>

#include "callserver/call_engine.h"
#include "callserver/dialog_exception_scope.h"
#include "callserver/dm_call_center.h"
#include "callserver/icon_main.h"
#include "callserver/main_window.h"
#include "callserver/message_box.h"
#include "callserver/record_actions.h"
#include "callserver/tf_about.h"
#include "callserver/tf_edit_verzeichnis.h"
#include "callserver/tf_password.h"
#include "callserver/tf_setup.h"
#include "callserver/tf_show_log.h"
#include "platform/text.h"
#include "texttable/txt_dataset.h"

namespace callserver {

namespace {
// A click on the window's logo opens the about box.
class TLogoClick : public QObject {
public:
  TLogoClick(QObject* parent, TGuiUi& ui) : QObject(parent), ui_(ui) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonRelease) ui_.ShowAbout();
    // Passing the event on keeps the label's own handling; the filter consumes nothing.
    return QObject::eventFilter(watched, e);
  }

private:
  TGuiUi& ui_;
};
}  // namespace

TGuiUi::TGuiUi() : iconMain_(std::make_unique<TfIconMain>()) {}
TGuiUi::~TGuiUi() = default;

void TGuiUi::AttachEngine(TfMain& engine) {
  engine_ = &engine;
  window_ = std::make_unique<TfMainWindow>(engine, iconMain_.get());
  if (auto* logo = window_->findChild<QLabel*>(QStringLiteral("LogoLabel"))) {
    logo->setCursor(Qt::PointingHandCursor);
    // The filter is a child of the label, so it is deleted together with the window.
    logo->installEventFilter(new TLogoClick(logo, *this));
  }
  BindRecordActions(*window_, engine, &OnDialogOpen);
  iconMain_->Bind(&engine, [this] { ShowEngineWindow(); });
  window_->SetPluginMenus(reportMenu_, lcrMenu_);
  if (showRequested_) window_->ShowNormal();
}

void TGuiUi::DetachEngine() {
  // The window was built with a reference to the engine, so it is destroyed before the engine is
  // forgotten.
  window_.reset();
  engine_ = nullptr;
}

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

bool TGuiUi::RunSetup() {
  // On the first start the engine asks while it is still being created,
  // before the window is attached.
  TfMain* engine = engine_ ? engine_ : fMain();
  if (!engine) return false;
  TDialogExceptionScope errors;
  {
    // Setup is reached only through an accepted password; the inner block destroys this dialog
    // before the next one opens.
    TfPassword password(engine->DataModule(), window_.get());
    if (OnDialogOpen) OnDialogOpen(&password);
    if (password.exec() != QDialog::Accepted) {
      ::ShowTimedMessage(text::Utf8ToCp1252("Falsches Passwort eingegeben"), "Falsches Passwort");
      return false;
    }
  }
  TfSetup setup(engine->DataModule(), window_.get());
  if (OnDialogOpen) OnDialogOpen(&setup);
  return setup.exec() == QDialog::Accepted;
}

bool TGuiUi::ShowPhoneBookEditor() {
  if (!engine_ || !window_) return false;
  // The exec() below runs a nested event loop, so the request can arrive again while the editor is
  // shown; it is reported as done.
  if (phoneBookOpen_) return true;  // a second request while it is open
  phoneBookOpen_ = true;
  // Clears the flag on every way out, an exception included; otherwise the editor could not be
  // opened again.
  struct Reset {
    bool& open;
    ~Reset() { open = false; }
  } reset{phoneBookOpen_};
  TDialogExceptionScope errors;
  auto action = [this](const char* name) { return window_->findChild<QAction*>(QString::fromLatin1(name)); };
  {
    // The record actions are looked up in the main window by object name; a name that is not found
    // gives nullptr.
    TfEditVerzeichnis editor(*engine_, action("acRecStart"), action("acRecStop"), action("acRecPlay"), window_.get());
    if (OnDialogOpen) OnDialogOpen(&editor);
    editor.exec();
  }
  return true;
}

bool TGuiUi::ShowLogViewer(bool errorLog) {
  if (!engine_) return false;
  TDialogExceptionScope errors;
  TfShowLog viewer(window_.get());
  viewer.setWindowTitle(errorLog ? QStringLiteral("Fehlerbericht") : QString::fromUtf8("Verbindungsübersicht"));
  viewer.SetDataSet(errorLog ? &engine_->DataModule().ErrorLog() : &engine_->DataModule().Log());
  if (OnDialogOpen) OnDialogOpen(&viewer);
  viewer.exec();
  return true;
}

bool TGuiUi::ShowAbout() {
  TfAbout about(window_.get());
  if (OnDialogOpen) OnDialogOpen(&about);
  about.exec();
  return true;
}

void TGuiUi::OpenDocument(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(text::Utf8ToQString(path)));
}

void TGuiUi::BringToFront() {
  if (window_) {
    window_->ShowNormal();
    window_->activateWindow();
  }
}

}  // namespace callserver
