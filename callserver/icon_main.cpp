/*
 * Keeps the notification-area icon and its popup menu in step with the engine's state. The
 * constructor draws the icon images and builds the menu, but creates the tray icon only where a
 * system tray exists, so later uses test tray_ first. Bind then connects the menu entries and a
 * double click on the icon to the engine and the display callback.
 */
#include "callserver/icon_main.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "callserver/call_engine.h"
#include "callserver/program_globals.h"
#include "platform/exception.h"
#include "platform/text.h"

namespace {
// Index 0 gives a grey disc, 1 a green one, 2 adds the yellow mark, and 3 and 4 add the blue mark
// too.
QIcon MakeImage(int index) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(index == 0 ? QColor(128, 128, 128) : QColor(0, 160, 0));
  p.drawEllipse(2, 2, 28, 28);
  if (index >= 2) p.fillRect(6, 22, 8, 6, QColor(255, 200, 0));   // caller connected
  if (index >= 3) p.fillRect(18, 22, 8, 6, QColor(0, 120, 255));  // outgoing leg connected
  return QIcon(pm);
}
}  // namespace

TfIconMain::TfIconMain() {
  setObjectName(QStringLiteral("fIconMain"));
  for (int i = 0; i < 5; ++i) images_.push_back(MakeImage(i));
  menu_ = std::make_unique<QMenu>();
  menu_->setObjectName(QStringLiteral("PopupMenTI"));
  auto* quit = menu_->addAction(QStringLiteral("Telvanto beenden"));
  quit->setObjectName(QStringLiteral("Aus2"));
  connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
  menu_->addSeparator();
  activate_ = menu_->addAction(QStringLiteral("Telvanto aktivieren"));
  activate_->setObjectName(QStringLiteral("MenTIActivate"));
  auto* display = menu_->addAction(QStringLiteral("Display anzeigen"));
  display->setObjectName(QStringLiteral("MenTIDisplay"));
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip(QString::fromUtf8("Telvanto - rechte Maustaste drücken um die Optionen zu sehen"));
    // The tray icon does not take ownership of the menu; menu_ is declared before tray_ and so
    // outlives it.
    tray_->setContextMenu(menu_.get());
    tray_->setIcon(images_[0]);
  }
  if (callserver::StartHidden && !callserver::MultiInstance) ShowTray();
}

TfIconMain::~TfIconMain() = default;

void TfIconMain::SetIconState(unsigned bits) {
  // Set runs first, so the state is tracked even without a tray. CurrentImage must stay within 0
  // to 4, the images built in the constructor.
  if (state_.Set(bits) && tray_) tray_->setIcon(images_[static_cast<std::size_t>(state_.CurrentImage)]);
}

bool TfIconMain::TrayVisible() const { return tray_ && tray_->isVisible(); }

void TfIconMain::ShowTray() {
  if (tray_) tray_->show();
}

void TfIconMain::Bind(TfMain* engine, std::function<void()> showDisplay) {
  // With the engine as context object, the connection ends when the engine is destroyed. Each Bind
  // adds connections, so a second call would make one click act twice.
  connect(activate_, &QAction::triggered, engine, [engine] { GuardedCall([&] { engine->EnableCallCenter(); }); });
  connect(engine, &TfMain::ActiveChanged, activate_,
          [this, engine](bool) { activate_->setText(text::Cp1252ToQString(engine->EnableCaption())); });
  // The signal reports only later changes, so the caption is set once here.
  activate_->setText(text::Cp1252ToQString(engine->EnableCaption()));
  auto* display = menu_->findChild<QAction*>(QStringLiteral("MenTIDisplay"));
  if (!display) {
    for (QAction* a : menu_->actions())
      if (a->objectName() == QStringLiteral("MenTIDisplay")) display = a;
  }
  if (display) connect(display, &QAction::triggered, this, showDisplay);
  if (tray_)
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [showDisplay](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::DoubleClick) showDisplay();
    });
}
