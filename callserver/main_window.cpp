/*
 * Builds the main window in its constructor and mirrors the engine from then on. Commands go from
 * an action or button to the engine; the engine's signals lead back to UpdateFromEngine, which
 * reads the whole display state again instead of a single change. The window keeps a plain
 * reference to the engine, so it must be gone before the engine is destroyed. The two event
 * handlers decide by MultiInstance whether minimising and closing lead to the tray icon or act as
 * in an ordinary window.
 */
#include "callserver/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "callserver/call_engine.h"
#include "callserver/icon_main.h"
#include "callserver/program_globals.h"
#include "callserver/record_actions.h"
#include "platform/exception.h"
#include "platform/text.h"

namespace {
// A solid 32 x 32 square. A QPixmap needs the GUI application object, so this must not run before
// that exists.
QPixmap Picture(const QColor& color) {
  QPixmap pm(32, 32);
  pm.fill(color);
  return pm;
}
}  // namespace

TfMainWindow::TfMainWindow(TfMain& engine, TfIconMain* iconMain) : engine_(engine), iconMain_(iconMain) {
  setObjectName(QStringLiteral("fMain"));
  setWindowTitle(QStringLiteral("Telvanto"));
  // Naming the buttons leaves out maximise; the two that remain, minimise and close, end up in
  // changeEvent and closeEvent.
  setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

  enableCallCenter_ = AddAction("EnableCallCenter", QStringLiteral("Telvanto aktivieren"));
  // Engine commands run inside GuardedCall because an exception must not travel out of a slot into
  // Qt's event loop.
  connect(enableCallCenter_, &QAction::triggered, this, [this] { GuardedCall([this] { engine_.EnableCallCenter(); }); });
  auto* quit = AddAction("Beenden", QStringLiteral("Beenden"));
  // Ends the message loop directly: closing the last window does not, since RunTelvanto turns that
  // Qt default off.
  connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
  auto* phoneBook = AddAction("acShowPhoneBook", QStringLiteral("Telefonverzeichnis"),
                              QStringLiteral("Telefonverzeichnis bearbeiten"));
  connect(phoneBook, &QAction::triggered, this, [this] { GuardedCall([this] { engine_.ShowPhoneBook(); }); });
  auto* phoneLog = AddAction("acShowPhoneLog", QString::fromUtf8("Verbindungsübersicht"),
                             QString::fromUtf8("Verbindungsübersicht anzeigen"));
  connect(phoneLog, &QAction::triggered, this, [this] { GuardedCall([this] { engine_.ShowPhoneLog(); }); });
  auto* errorLog = AddAction("acShowErrorLog", QStringLiteral("Fehlerbericht"), QStringLiteral("Fehlerbericht anzeigen"));
  connect(errorLog, &QAction::triggered, this, [this] { GuardedCall([this] { engine_.ShowErrorLog(); }); });
  acRecord_ = AddAction("acRecord", QStringLiteral("Sprachmeldung aufnehmen"));
  acRecStart_ = AddAction("acRecStart", {}, QStringLiteral("Aufnahme starten"));
  acRecStop_ = AddAction("acRecStop", QStringLiteral("Aufnahme beenden"));
  acRecPlay_ = AddAction("acRecPlay", QStringLiteral("Abspielen"));
  auto* setup = AddAction("MenSetup", QStringLiteral("Setup"));
  connect(setup, &QAction::triggered, this, [this] { GuardedCall([this] { engine_.SetupCommand(); }); });
  menReport_ = AddAction("MenReport", QStringLiteral("Auswertungen und Berichte"));
  connect(menReport_, &QAction::triggered, this, [this] { GuardedCall([this] { engine_.MenReportClick(); }); });
  menLcr_ = AddAction("MenLCR", QStringLiteral("Least Cost Router"));
  connect(menLcr_, &QAction::triggered, this, [this] { GuardedCall([this] { engine_.MenLCRClick(); }); });
  auto* help = AddAction("Hilfe", QStringLiteral("Hilfe"));
  connect(help, &QAction::triggered, this, [this] { GuardedCall([this] { engine_.ShowHelp(); }); });
  auto* about = AddAction("acAbout", QString::fromUtf8("Über Telvanto.."));
  connect(about, &QAction::triggered, this, [this] { GuardedCall([this] { engine_.ShowAbout(); }); });

  auto* mTelvanto = menuBar()->addMenu(QStringLiteral("Telvanto"));
  mTelvanto->addAction(enableCallCenter_);
  mTelvanto->addSeparator();
  mTelvanto->addAction(quit);
  auto* mOptions = menuBar()->addMenu(QStringLiteral("Optionen"));
  mOptions->addAction(phoneBook);
  mOptions->addAction(phoneLog);
  mOptions->addAction(errorLog);
  mOptions->addSeparator()->setVisible(false);
  mOptions->addAction(acRecord_);
  mOptions->addSeparator();
  mOptions->addAction(setup);
  mOptions->addAction(menReport_);
  mOptions->addAction(menLcr_);
  auto* mHelp = menuBar()->addMenu(QStringLiteral("?"));
  mHelp->addAction(help);
  mHelp->addSeparator();
  mHelp->addAction(about);

  auto* central = new QWidget(this);
  auto* v = new QVBoxLayout(central);
  auto* logo = new QLabel(QStringLiteral("<span style=\"font-family:Verdana; font-weight:bold; font-size:16pt\">"
                                         "<span style=\"color:#003399\">Tel</span><span style=\"color:#cc6600\">vanto</span></span>"),
                          central);
  logo->setObjectName(QStringLiteral("LogoLabel"));
  logo->setTextFormat(Qt::RichText);
  v->addWidget(logo);
  auto* panel = new QFrame(central);
  panel->setObjectName(QStringLiteral("Panel"));
  panel->setFrameShape(QFrame::StyledPanel);
  auto* g = new QGridLayout(panel);
  // Column 0 takes the caller and MSN labels, column 2 the remote and DTMF labels; the connection
  // picture and the button sit between them in column 1.
  auto makeLabel = [&](const char* name, int row, int col) {
    auto* l = new QLabel(panel);
    l->setObjectName(QString::fromLatin1(name));
    g->addWidget(l, row, col);
    return l;
  };
  labelCaller_ = makeLabel("LabelCaller", 0, 0);
  labelMsn_ = makeLabel("LabelMSN", 1, 0);
  labelRemote_ = makeLabel("LabelRemote", 0, 2);
  labelDtmf_ = makeLabel("LabelDTMF", 1, 2);
  imageHandy_ = makeLabel("ImageHandy", 2, 0);
  imageHandy_->setPixmap(Picture(QColor(255, 200, 0)));
  imageConnect_ = makeLabel("ImageConnect", 2, 1);
  imageConnect_->setPixmap(Picture(QColor(90, 90, 90)));
  imageRemote_ = makeLabel("ImageRemote", 2, 2);
  imageRemote_->setPixmap(Picture(QColor(0, 120, 255)));
  // Hidden until the display state read by UpdateFromEngine asks for them.
  for (auto* image : {imageHandy_, imageConnect_, imageRemote_}) image->hide();
  btnEnable_ = new QToolButton(panel);
  btnEnable_->setObjectName(QStringLiteral("BtnEnable"));
  btnEnable_->setCheckable(true);
  btnEnable_->setText(QStringLiteral("Aus"));
  // Qt flips a checkable button by itself on a click; the next UpdateFromEngine sets it back to
  // the engine's real state.
  connect(btnEnable_, &QToolButton::clicked, this, [this] { GuardedCall([this] { engine_.EnableCallCenter(); }); });
  g->addWidget(btnEnable_, 3, 1);
  v->addWidget(panel);
  auto* buttons = new QHBoxLayout();
  for (QAction* a : {phoneBook, phoneLog, errorLog}) {
    auto* b = new QToolButton(central);
    b->setObjectName(a->objectName() + QStringLiteral("Button"));
    b->setAutoRaise(true);
    b->setToolTip(a->toolTip());
    connect(b, &QToolButton::clicked, a, &QAction::trigger);
    buttons->addWidget(b);
  }
  v->addLayout(buttons);
  setCentralWidget(central);

  connect(&engine_, &TfMain::DisplayChanged, this, &TfMainWindow::UpdateFromEngine);
  connect(&engine_, &TfMain::ActiveChanged, this, &TfMainWindow::UpdateFromEngine);
  connect(&engine_, &TfMain::PluginsChanged, this, &TfMainWindow::SetPluginMenus);
  // The signals report later changes only, so the first state is fetched here; the widgets and
  // actions it touches must exist by now.
  UpdateFromEngine();
}

// The window is the action's parent and deletes it. An empty hint leaves Qt's own tool tip, which
// is derived from the caption; putting the action into a menu is up to the caller.
QAction* TfMainWindow::AddAction(const char* name, const QString& caption, const QString& hint) {
  auto* a = new QAction(caption, this);
  a->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) a->setToolTip(hint);
  return a;
}

void TfMainWindow::SetPluginMenus(bool report, bool lcr) {
  menReport_->setVisible(report);
  menLcr_->setVisible(lcr);
}

void TfMainWindow::UpdateFromEngine() {
  const callserver::TDisplayState& d = engine_.Display();
  labelCaller_->setText(text::Cp1252ToQString(d.Caller));
  labelMsn_->setText(text::Cp1252ToQString(d.Msn));
  labelRemote_->setText(text::Cp1252ToQString(d.Remote));
  labelDtmf_->setText(text::Cp1252ToQString(d.Dtmf));
  imageHandy_->setVisible(d.Handy);
  imageConnect_->setVisible(d.Connect);
  imageRemote_->setVisible(d.RemoteUp);
  // The button is pressed in while the engine is inactive, which matches its caption "Aus".
  btnEnable_->setChecked(!engine_.Active());
  const std::string reason = engine_.InactiveReason();
  btnEnable_->setToolTip(text::Cp1252ToQString(reason.empty() ? engine_.EnableHint() : engine_.EnableHint() + ": " + reason));
  // Unlike the tool tip, the status line leaves out the hint when there is no reason. Warnings
  // follow after two spaces: hint "A", reason "B" and warning "C" give "A: B  C".
  std::string status = reason.empty() ? std::string() : engine_.EnableHint() + ": " + reason;
  for (const std::string* warning : {&engine_.SettingsWarning(), &engine_.AppendWarning()})
    if (!warning->empty()) status += (status.empty() ? "" : "  ") + *warning;
  if (status.empty())
    statusBar()->clearMessage();
  else
    statusBar()->showMessage(text::Cp1252ToQString(status));
  enableCallCenter_->setText(text::Cp1252ToQString(engine_.EnableCaption()));
  callserver::UpdateRecordActions(engine_, {acRecord_, acRecStart_, acRecStop_, acRecPlay_});
}

void TfMainWindow::ShowNormal() {
  // Only the minimised bit is cleared, and before show(): otherwise the window would come back
  // still minimised.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
}

void TfMainWindow::HideToTray() {
  // The tray icon comes first, so that the user keeps a way back once the window is hidden.
  if (iconMain_ && !iconMain_->TrayVisible()) iconMain_->ShowTray();
  hide();
}

void TfMainWindow::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // A state change also arrives on restoring, hence the test of the current state. With
  // MultiInstance the window stays minimised in the ordinary way.
  if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
      !callserver::MultiInstance)
    HideToTray();
}

void TfMainWindow::closeEvent(QCloseEvent* e) {
  // Quits explicitly because closing the last window does not end this program. In single-instance
  // mode the engine runs on behind the tray icon.
  if (callserver::MultiInstance) {
    e->accept();
    QCoreApplication::quit();
    return;
  }
  if (iconMain_) iconMain_->ShowTray();
  e->accept();
}
