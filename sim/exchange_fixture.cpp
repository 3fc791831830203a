/*
 * Runs one exchange inside the test process and points libcapi20 at it through a temporary HOME.
 * The constructor starts the exchange, learns its port, writes the configuration and then connects
 * the shared control client; later calls are forwarded to the exchange or to that client. A stop
 * drops both, so until StartExchange builds new ones from the kept options, Control, Freeze and
 * FreezeAt throw, Thaw does nothing, and Held and Log return false and an empty string.
 */
#include "sim/exchange_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/text.h"
#include "sim/exchange.h"

namespace sim {

struct ExchangeFixture::Impl {
  std::string tempDir, home, controlPath;
  uint16_t port = 0;
  std::unique_ptr<Exchange> exchange;
  std::unique_ptr<ControlClient> control;
  ExchangeOptions options;
};

ExchangeFixture& ExchangeFixture::Instance() {
  // Never destroyed before the process ends: libcapi20 may still hold its
  // connections when static destructors run.
  static ExchangeFixture* instance = [] {
    auto* fixture = new ExchangeFixture();
    // The handler calls Instance() at process exit, when the static pointer is already set, so it
    // does not re-enter this initialiser.
    std::atexit([] {
      // Stop serving and tidy up the temporary folder; the object itself stays.
      ExchangeFixture& f = Instance();
      if (f.impl_->exchange) f.impl_->exchange->Stop();
      // With an error_code a failed removal is ignored; an exception leaving an exit handler would
      // terminate the process.
      std::error_code ec;
      std::filesystem::remove_all(f.impl_->tempDir, ec);
    });
    return fixture;
  }();
  return *instance;
}

ExchangeFixture::ExchangeFixture() : impl_(std::make_unique<Impl>()) {
  // mkdtemp overwrites the six X characters in place, hence the writable string, which afterwards
  // holds the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "tv-exchange-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw EExchangeError("cannot make a temporary folder");
  impl_->tempDir = pattern;
  impl_->home = impl_->tempDir + "/home";
  std::filesystem::create_directories(impl_->home);
  impl_->controlPath = impl_->tempDir + "/control.sock";

  ExchangeOptions options;
  options.port = 0;
  options.controlPath = impl_->controlPath;
  options.speed = 0;
  options.logFile = impl_->tempDir + "/exchange.log";
  impl_->exchange = std::make_unique<Exchange>(options);
  impl_->exchange->Start();
  impl_->port = impl_->exchange->Port();
  impl_->options = options;
  // The port really given replaces 0, so a restart binds the same one. The .capi20rc names that
  // port and libcapi20 reads it once, so another port would leave the library calling nobody.
  impl_->options.port = impl_->port;

  std::ofstream rc(impl_->home + "/.capi20rc");
  rc << "REMOTE rcapi 127.0.0.1 " << impl_->exchange->Port() << "\n";
  // Closing flushes the buffer, so the check that follows also catches errors that appear when the
  // data is written out.
  rc.close();
  if (!rc) throw EExchangeError("cannot write " + text::Utf8ToCp1252(impl_->home) + "/.capi20rc");
  // libcapi20 reads $HOME/.capi20rc on its first call in this process.
  setenv("HOME", impl_->home.c_str(), 1);
  impl_->control = std::make_unique<ControlClient>(impl_->controlPath);
}

ExchangeFixture::~ExchangeFixture() {
  impl_->control.reset();
  impl_->exchange.reset();
  std::error_code ec;
  std::filesystem::remove_all(impl_->tempDir, ec);
}

ControlClient& ExchangeFixture::Control() {
  if (!impl_->control) throw EExchangeError("the exchange is stopped");
  return *impl_->control;
}

void ExchangeFixture::StopExchange() {
  impl_->control.reset();
  impl_->exchange.reset();  // stops and closes every connection
}

void ExchangeFixture::StartExchange() {
  if (impl_->exchange) return;
  // Kept in a local until Start has succeeded: if it throws, impl_->exchange stays null,
  // ExchangeRunning stays false and a later call can try again.
  auto exchange = std::make_unique<Exchange>(impl_->options);
  exchange->Start();
  impl_->exchange = std::move(exchange);
  impl_->control = std::make_unique<ControlClient>(impl_->controlPath);
}

bool ExchangeFixture::ExchangeRunning() const { return impl_->exchange != nullptr; }

void ExchangeFixture::Freeze() {
  if (!impl_->exchange) throw EExchangeError("the exchange is stopped");
  impl_->exchange->Freeze();
}

void ExchangeFixture::FreezeAt(const std::string& message, unsigned nth) {
  if (!impl_->exchange) throw EExchangeError("the exchange is stopped");
  impl_->exchange->FreezeAt(message, nth);
}

bool ExchangeFixture::Held() const { return impl_->exchange && impl_->exchange->Held(); }

void ExchangeFixture::Thaw() {
  if (impl_->exchange) impl_->exchange->Thaw();
}

std::unique_ptr<ControlClient> ExchangeFixture::NewControl() const {
  return std::make_unique<ControlClient>(impl_->controlPath);
}

std::string ExchangeFixture::Log() const { return impl_->exchange ? impl_->exchange->Log() : std::string(); }
void ExchangeFixture::SetFastMode(bool fast) { Control().SetFastMode(fast); }
void ExchangeFixture::Reset() { Control().Reset(); }
uint16_t ExchangeFixture::Port() const { return impl_->port; }
const std::string& ExchangeFixture::Home() const { return impl_->home; }
const std::string& ExchangeFixture::ControlPath() const { return impl_->controlPath; }
const std::string& ExchangeFixture::TempDir() const { return impl_->tempDir; }

}  // namespace sim
