#pragma once
// TfIconMain: the hidden application main form with the notification-area
// icon and its menu. Without a system tray (offscreen, servers) there is no
// icon: nothing else depends on it.

#include <QObject>

#include <memory>
#include <vector>

#include <QIcon>

#include "callserver/ui_services.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class TfMain;

class TfIconMain : public QObject {
  Q_OBJECT
public:
  TfIconMain();
  ~TfIconMain() override;

  void SetIconState(unsigned bits);
  void SetIconBits(unsigned mask) { SetIconState(state_.IconBits | mask); }
  void ClearIconBits(unsigned mask) { SetIconState(state_.IconBits & ~mask); }
  unsigned IconBits() const { return state_.IconBits; }
  int CurrentImage() const { return state_.CurrentImage; }
  // The tray icon exists only where the desktop has a tray.
  bool HasTray() const { return tray_ != nullptr; }
  bool TrayVisible() const;
  void ShowTray();
  // Binds the menu to the engine's activation and display commands.
  void Bind(TfMain* engine, std::function<void()> showDisplay);
  QMenu* PopupMenTI() const { return menu_.get(); }

private:
  callserver::TIconState state_;
  std::vector<QIcon> images_;  // ImageList1: 0 inactive, 1-4 active
  std::unique_ptr<QMenu> menu_;
  QAction* activate_ = nullptr;
  std::unique_ptr<QSystemTrayIcon> tray_;
};
