#pragma once
// TTelvantoProClient: the callback the instance server calls (/P). It only
// posts messages to the engine or switches its line. Exported on the
// session bus by TProClientAdaptor while an instance is registered.

#include <QObject>

#include "callserver/telvanto_local_class.h"

namespace callserver {

inline constexpr const char* kProClientInterface = "org.telvanto.ProClient";
inline constexpr const char* kProClientPath = "/Telvanto/ProClient";

class TTelvantoProClient : public ITelvantoProClient {
public:
  void ReloadSettings() override;
  bool IsActive() override;
  void SetActive(bool value) override;
  void ShowPhoneBook() override;
};

class TProClientAdaptor : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.telvanto.ProClient")
public:
  explicit TProClientAdaptor(ITelvantoProClient* client) : client_(client) {}

public Q_SLOTS:
  void ReloadSettings();
  bool IsActive();
  void SetActive(bool value);
  void ShowPhoneBook();

private:
  ITelvantoProClient* client_;
};

}  // namespace callserver
