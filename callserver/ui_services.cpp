/*
 * Routes user messages to the interface installed at the moment of the call, or to a fallback that
 * needs no screen. The global function at the end asks Ui() anew each time, so a SetUi swap takes
 * effect with the next message. The fallback keeps its message history under a mutex.
 */
#include "callserver/ui_services.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/error_output.h"
#include "platform/text.h"
#include "texttable/helper.h"

namespace callserver {

namespace {
THeadlessUi g_headless;
IUiServices* g_ui = &g_headless;
std::mutex g_messagesLock;
// Shared by all THeadlessUi objects, oldest message first.
std::deque<std::string> g_messages;
}  // namespace

IUiServices& Ui() { return *g_ui; }

IUiServices* SetUi(IUiServices* ui) {
  IUiServices* old = g_ui;
  // g_ui is never null, so Ui() dereferences it unchecked.
  g_ui = ui ? ui : &g_headless;
  return old;
}

int THeadlessUi::ShowTimedMessage(const std::string& text, const std::string& captions, int, int, int, int) {
  const std::string caption = NthFieldByString(captions, 0, ";");
  const std::string line = caption + ": " + text;
  platform::WriteErrorLine(line);
  std::lock_guard lock(g_messagesLock);
  g_messages.push_back(line);
  // The 201st message pushes out the oldest.
  if (g_messages.size() > 200) g_messages.pop_front();
  return mrCancel;
}

bool THeadlessUi::RunSetup() {
  platform::WriteErrorLine("Setup ist ohne Bildschirm nicht verf\xFCgbar");
  return false;
}

void THeadlessUi::OpenDocument(const std::string& path) {
  platform::WriteErrorLine(TMessageText::FromUtf8("Hilfe: " + path));
}

std::vector<std::string> THeadlessUi::Messages() const {
  std::lock_guard lock(g_messagesLock);
  return {g_messages.begin(), g_messages.end()};
}

void THeadlessUi::ClearMessages() {
  std::lock_guard lock(g_messagesLock);
  g_messages.clear();
}

// Without bit 0 the other bits are dropped too: SetBits(2) on an idle icon leaves IconBits at 0.
// With it, bits 1 and 2 choose the picture, so 7 gives 1 + 3 = 4.
bool TIconState::Set(unsigned bits) {
  IconBits = (bits & 1) ? bits : 0;
  const int image = (bits & 1) ? 1 + static_cast<int>((bits >> 1) & 3) : 0;
  if (image == CurrentImage) return false;
  CurrentImage = image;
  return true;
}

}  // namespace callserver

int ShowTimedMessage(const std::string& text, const std::string& captions, int button1Kind, int timeoutMs,
                     int defaultButton, int button2Kind) {
  return callserver::Ui().ShowTimedMessage(text, captions, button1Kind, timeoutMs, defaultButton, button2Kind);
}
