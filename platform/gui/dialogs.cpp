#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

#include "platform/exception.h"
#include "platform/text.h"

namespace gui {

QWidget* ActiveOwnerWindow() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}
namespace {

MessageBoxHook g_messageBoxHook;
InputQueryHook g_inputQueryHook;

int QtMessageBox(const MessageBoxRequest& r) {
  QMessageBox box(r.parent);
  box.setWindowTitle(text::Cp1252ToQString(r.caption));
  box.setText(r.ShownText());
  switch (r.flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Button { QMessageBox::StandardButton button; int id; };
  std::vector<Button> buttons;
  switch (r.flags & 0x0F) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
  }
  for (const auto& b : buttons) box.addButton(b.button);
  const std::size_t def = (r.flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
  box.setDefaultButton(buttons[def].button);
  const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const auto& b : buttons)
    if (b.button == answer) return b.id;
  // Closed by the window frame: the cancel-like answer.
  return buttons.size() == 1 ? IDOK : IDCANCEL;
}

}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::swap(g_messageBoxHook, hook);
  return hook;
}

QString MessageBoxRequest::ShownText() const { return text::Utf8ToQString(text.Utf8()); }

namespace {

int Show(const MessageBoxRequest& r) {
  if (g_messageBoxHook) return g_messageBoxHook(r);
  return QtMessageBox(r);
}

}  // namespace

std::string KindCaption(unsigned flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR: return "Fehler";
    case MB_ICONWARNING: return "Warnung";
    case MB_ICONINFORMATION: return "Information";
    case MB_ICONQUESTION: return "Best\xE4tigen";
    default: return text::QStringToCp1252(QCoreApplication::applicationName());
  }
}

int MessageBox(const TMessageText& text, unsigned flags, QWidget* parent) {
  return MessageBox(text, KindCaption(flags), flags, parent);
}

int MessageBox(const TMessageText& text, const std::string& caption, unsigned flags, QWidget* parent) {
  return Show(MessageBoxRequest{text, caption, flags, parent});
}

void ShowMessage(const TMessageText& text, QWidget* parent) { MessageBox(text, MB_OK, parent); }

InputQueryHook SetInputQueryHook(InputQueryHook hook) {
  std::swap(g_inputQueryHook, hook);
  return hook;
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value, QWidget* parent) {
  InputQueryRequest r{caption, prompt, value, parent};
  if (g_inputQueryHook) {
    std::string answer = value;
    if (!g_inputQueryHook(r, answer)) return false;
    value = std::move(answer);
    return true;
  }
  bool ok = false;
  const QString answer = QInputDialog::getText(parent, text::Cp1252ToQString(caption), text::Cp1252ToQString(prompt),
                                               QLineEdit::Normal, text::Cp1252ToQString(value), &ok);
  if (!ok) return false;
  value = text::QStringToCp1252(answer);
  return true;
}

void InstallMessageBoxExceptionHook() {
  SetApplicationExceptionHook([](const std::exception& e) {
    MessageBox(ExceptionText(e), MB_OK | MB_ICONERROR, QApplication::activeWindow());
  });
}

}  // namespace gui
