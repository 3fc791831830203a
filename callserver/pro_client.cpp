/*
 * Carries the instance server's calls to the engine: reload and phone book are posted as messages,
 * while the active state is read and set by direct calls.
 */
#include "callserver/pro_client.h"

#include "callserver/engine_messages.h"

namespace callserver {

void TTelvantoProClient::ReloadSettings() { PostMainMessage(WM_RELOAD_SETTINGS, 0, 0); }
bool TTelvantoProClient::IsActive() { return MainEngineIsActive(); }
void TTelvantoProClient::SetActive(bool value) { MainEngineSetActive(value); }
void TTelvantoProClient::ShowPhoneBook() { PostMainMessage(WM_SHOW_PHONEBOOK, 0, 0); }

// The adaptor does not own client_, which must outlive it.
void TProClientAdaptor::ReloadSettings() { client_->ReloadSettings(); }
bool TProClientAdaptor::IsActive() { return client_->IsActive(); }
void TProClientAdaptor::SetActive(bool value) { client_->SetActive(value); }
void TProClientAdaptor::ShowPhoneBook() { client_->ShowPhoneBook(); }

}  // namespace callserver
