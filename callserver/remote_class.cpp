/*
 * Passes settings, lock and line operations to the instance server and turns the outcome into a
 * status code. A shared wrapper takes the lock, checks the server and catches whatever the call
 * raises, so these operations report failure only by their return value. Registration exports the
 * callback object and yields the number of this process's record in shared memory, which is
 * refreshed without the server. After UnregisterInstance the forwarded operations fail.
 */
#include "callserver/remote_class.h"

#include <QDBusConnection>

#include <unistd.h>

#include "callserver/pro_client.h"
#include "callserver/shared_mem.h"
#include "platform/automation/auto_client.h"
#include "platform/text.h"

namespace callserver {
ITelvantoLocalClassPtr CreateRemoteClass() { return std::make_shared<TTelvantoRemoteClass>(); }
}  // namespace callserver

namespace {
std::string VariantToCp1252(const QVariant& v) { return text::QStringToCp1252(v.toString()); }
constexpr int kCallMs = 10000;
}  // namespace

// The server is created first, so when that raises, the shared memory is not opened. The order
// comes from the member declarations in the class, not from this list.
TTelvantoRemoteClass::TTelvantoRemoteClass()
    : server_(automation::TAutomationObject::Create(QString::fromLatin1(callserver::kInstanceServerProgId), 10000)),
      sharedMem_(std::make_unique<TSharedMem>("TELVANTO", 1024)) {}

// Takes the callback object off the bus while the adaptor still exists, and frees the shared
// record only if registration set one. The server is not told here.
TTelvantoRemoteClass::~TTelvantoRemoteClass() {
  if (adaptor_) QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(callserver::kProClientPath));
  if (ownRecord_ >= 0) sharedMem_->ReleaseRecord(ownRecord_);
}

// Out parameters are assigned from the reply inside f, so when the server call raises they keep
// the caller's values. The template body can stay here because only methods of this file use it.
template <class F>
int TTelvantoRemoteClass::Forward(F&& f) {
  std::lock_guard lock(lock_);
  try {
    if (!server_) throw EOleError("Instanz-Server nicht verbunden");
    f();
    return callserver::kStatusOk;
  } catch (...) {
    return callserver::kStatusFailed;
  }
}

int TTelvantoRemoteClass::RegisterInstance(ITelvantoProClient* client, long long appHandle, int& instanceNo) {
  return Forward([&] {
    QString service, path;
    if (client) {
      // Exported before the call, so that the server can reach the callbacks as soon as it is
      // given service and path. Without a client both go out empty.
      adaptor_ = std::make_unique<callserver::TProClientAdaptor>(client);
      auto bus = QDBusConnection::sessionBus();
      bus.registerObject(QString::fromLatin1(callserver::kProClientPath), adaptor_.get(),
                         QDBusConnection::ExportAllSlots);
      service = bus.baseService();
      path = QString::fromLatin1(callserver::kProClientPath);
    }
    const QVariantList r = server_->Call(QStringLiteral("RegisterInstance"),
                                         {service, path, QVariant(static_cast<qlonglong>(appHandle))}, kCallMs);
    instanceNo = r.value(0).toInt();
    // Only numbers from 0 to kRecordCount - 1 have a shared record. With any other number a first
    // registration leaves ownRecord_ at -1, and MarkAlive and the destructor then touch no record.
    if (instanceNo >= 0 && instanceNo < TSharedMem::kRecordCount) {
      sharedMem_->TryClaimRecord(instanceNo);
      sharedMem_->WriteRecord(instanceNo, {static_cast<std::uint32_t>(appHandle), static_cast<std::uint32_t>(getpid()), 1});
      ownRecord_ = instanceNo;
    }
  });
}

// Drops the server even when the call failed, but returns the status of the call. The shared
// record is kept until the destructor.
int TTelvantoRemoteClass::UnregisterInstance() {
  const int status = Forward([&] { server_->Call(QStringLiteral("UnregisterInstance"), {}, kCallMs); });
  std::lock_guard lock(lock_);
  server_.reset();
  return status;
}

int TTelvantoRemoteClass::QueryState(bool& flag) {
  return Forward([&] { flag = server_->Call(QStringLiteral("QueryState"), {}, kCallMs).value(0).toBool(); });
}

// The status tells only whether the call went through; the server's answer is in granted, and an
// empty reply reads as false.
int TTelvantoRemoteClass::TryLock(bool& granted) {
  return Forward([&] { granted = server_->Call(QStringLiteral("TryLock"), {}, kCallMs).value(0).toBool(); });
}

int TTelvantoRemoteClass::Unlock() {
  return Forward([&] { server_->Call(QStringLiteral("Unlock"), {}, kCallMs); });
}

// Strings are CP1252 on this side and converted both ways. def is only sent along: an empty reply
// gives an empty value, not def.
int TTelvantoRemoteClass::GetValue(const std::string& section, const std::string& ident, const std::string& def,
                                   std::string& value) {
  return Forward([&] {
    value = VariantToCp1252(server_->Call(QStringLiteral("GetValue"), {text::Cp1252ToQString(section), text::Cp1252ToQString(ident), text::Cp1252ToQString(def)}, kCallMs).value(0));
  });
}

int TTelvantoRemoteClass::PutValue(const std::string& section, const std::string& ident, const std::string& value) {
  return Forward([&] { server_->Call(QStringLiteral("PutValue"), {text::Cp1252ToQString(section), text::Cp1252ToQString(ident), text::Cp1252ToQString(value)}, kCallMs); });
}

// The parameter text does not hide the namespace: a name before :: is looked up among namespaces
// and types only.
int TTelvantoRemoteClass::ListKeys(const std::string& section, std::string& text) {
  return Forward([&] { text = VariantToCp1252(server_->Call(QStringLiteral("ListKeys"), {text::Cp1252ToQString(section)}, kCallMs).value(0)); });
}

int TTelvantoRemoteClass::ListSections(std::string& text) {
  return Forward([&] { text = VariantToCp1252(server_->Call(QStringLiteral("ListSections"), {}, kCallMs).value(0)); });
}

int TTelvantoRemoteClass::ListSectionValues(const std::string& section, std::string& text) {
  return Forward(
      [&] { text = VariantToCp1252(server_->Call(QStringLiteral("ListSectionValues"), {text::Cp1252ToQString(section)}, kCallMs).value(0)); });
}

int TTelvantoRemoteClass::RemoveKey(const std::string& section, const std::string& ident) {
  return Forward([&] { server_->Call(QStringLiteral("RemoveKey"), {text::Cp1252ToQString(section), text::Cp1252ToQString(ident)}, kCallMs); });
}

int TTelvantoRemoteClass::RemoveSection(const std::string& section) {
  return Forward([&] { server_->Call(QStringLiteral("RemoveSection"), {text::Cp1252ToQString(section)}, kCallMs); });
}

int TTelvantoRemoteClass::Reload() {
  return Forward([&] { server_->Call(QStringLiteral("Reload"), {}, kCallMs); });
}

int TTelvantoRemoteClass::Flush() {
  return Forward([&] { server_->Call(QStringLiteral("Flush"), {}, kCallMs); });
}

int TTelvantoRemoteClass::AuxNotify() {
  return Forward([&] { server_->Call(QStringLiteral("AuxNotify"), {}, kCallMs); });
}

int TTelvantoRemoteClass::GetFileName(std::string& name) {
  // A path: the system's UTF-8, not a settings value.
  return Forward([&] {
    name = text::QStringToUtf8(server_->Call(QStringLiteral("GetFileName"), {}, kCallMs).value(0).toString());
  });
}

int TTelvantoRemoteClass::SettingsChanged() {
  return Forward([&] { server_->Call(QStringLiteral("SettingsChanged"), {}, kCallMs); });
}

int TTelvantoRemoteClass::CallerNumber(const std::string& number, bool& flag) {
  return Forward(
      [&] { flag = server_->Call(QStringLiteral("CallerNumber"), {text::Cp1252ToQString(number)}, kCallMs).value(0).toBool(); });
}

int TTelvantoRemoteClass::LineBusy(int leg) {
  return Forward([&] { server_->Call(QStringLiteral("LineBusy"), {leg}, kCallMs); });
}

int TTelvantoRemoteClass::LineFree(int leg) {
  return Forward([&] { server_->Call(QStringLiteral("LineFree"), {leg}, kCallMs); });
}

// isLocked, pricePerMin and unitInSec go out with their current values and come back as reply
// items 1 to 3, after the number in item 0.
int TTelvantoRemoteClass::GetBestNumber(const std::string& callTo, bool& isLocked, double& pricePerMin,
                                        int& unitInSec, std::string& result) {
  return Forward([&] {
    const QVariantList r = server_->Call(QStringLiteral("GetBestNumber"),
                                         {text::Cp1252ToQString(callTo), QVariant(isLocked), QVariant(pricePerMin), QVariant(unitInSec)},
                                         kCallMs);
    result = VariantToCp1252(r.value(0));
    // A shorter reply, say the number alone, sets result and leaves the other three as they were.
    if (r.size() >= 4) {
      isLocked = r[1].toBool();
      pricePerMin = r[2].toDouble();
      unitInSec = r[3].toInt();
    }
  });
}

// Reads the record first so that only Alive changes. It needs no server and so still works after
// UnregisterInstance, but it waits for the lock while another thread's server call runs.
int TTelvantoRemoteClass::MarkAlive() {
  std::lock_guard lock(lock_);
  if (ownRecord_ >= 0 && ownRecord_ < TSharedMem::kRecordCount) {
    auto rec = sharedMem_->ReadRecord(ownRecord_);
    rec.Alive = 1;
    sharedMem_->WriteRecord(ownRecord_, rec);
  }
  return callserver::kStatusOk;
}
