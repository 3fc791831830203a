#pragma once
// Message boxes and the input box, behind replaceable hooks: the program
// shows real Qt dialogs, tests install hooks that record the request and
// give scripted answers. Captions, prompts and values are engine text
// (cp1252); a box's text is a message (TMessageText, whose rule says how a
// text made in the system's UTF-8 keeps its exact form) and is shown as the
// user reads it.

#include <QString>

#include <functional>
#include <string>

#include "platform/message_text.h"

class QWidget;

namespace gui {

// Buttons and icon of a message box (the platform's MB_ flags).
enum MessageBoxFlags : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
};

// Answers (the platform's ID values).
enum MessageBoxResult : int {
  IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7
};

struct MessageBoxRequest {
  TMessageText text;
  std::string caption;
  unsigned flags = MB_OK;
  QWidget* parent = nullptr;
  // What the box shows: the text as the user reads it.
  QString ShownText() const;
};

// Returns the answer (an ID value).
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
// nullptr restores the Qt dialog; returns the old hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// The window the user acts in now, for a window or box that belongs to it:
// the modal one, else the active one (none when no window is active).
QWidget* ActiveOwnerWindow();

// The caption rule: a box's caption names the kind of its message, by its
// icon: "Fehler", "Warnung", "Information", "Bestätigen"; a box without an
// icon carries the application's title (each program sets its name). A box
// takes its caption so unless its window's texts give it one of its own.
std::string KindCaption(unsigned flags);

// Shows a message box (modal) and returns the answer; the caption by the rule.
int MessageBox(const TMessageText& text, unsigned flags, QWidget* parent = nullptr);
// The same with a caption of its own.
int MessageBox(const TMessageText& text, const std::string& caption, unsigned flags, QWidget* parent = nullptr);
// The platform's ShowMessage: the text with an OK button (no icon: the
// application title as caption).
void ShowMessage(const TMessageText& text, QWidget* parent = nullptr);

struct InputQueryRequest {
  std::string caption;
  std::string prompt;
  std::string value;  // the default text
  QWidget* parent = nullptr;
};
// Returns true for OK and sets value; false for Cancel.
using InputQueryHook = std::function<bool(const InputQueryRequest&, std::string& value)>;
InputQueryHook SetInputQueryHook(InputQueryHook hook);

// The input box: true when confirmed; value holds the default on entry and
// the entered text on OK (unchanged on Cancel).
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                QWidget* parent = nullptr);

// Installs an application exception hook that shows the exception's text
// (ExceptionText) in an error box over the active window (the GUI program's
// default); the previous hook is replaced.
void InstallMessageBoxExceptionHook();

// Installs a hook for the lifetime of the object and restores the old one.
class ScopedMessageBoxHook {
public:
  explicit ScopedMessageBoxHook(MessageBoxHook hook) : old_(SetMessageBoxHook(std::move(hook))) {}
  ~ScopedMessageBoxHook() { SetMessageBoxHook(std::move(old_)); }
  ScopedMessageBoxHook(const ScopedMessageBoxHook&) = delete;
  ScopedMessageBoxHook& operator=(const ScopedMessageBoxHook&) = delete;

private:
  MessageBoxHook old_;
};

class ScopedInputQueryHook {
public:
  explicit ScopedInputQueryHook(InputQueryHook hook) : old_(SetInputQueryHook(std::move(hook))) {}
  ~ScopedInputQueryHook() { SetInputQueryHook(std::move(old_)); }
  ScopedInputQueryHook(const ScopedInputQueryHook&) = delete;
  ScopedInputQueryHook& operator=(const ScopedInputQueryHook&) = delete;

private:
  InputQueryHook old_;
};

}  // namespace gui
