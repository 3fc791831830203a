#include "platform/data/custom_connection.h"

#include <algorithm>

#include "platform/component/class_builder.h"
#include "platform/data/dataset.h"

const TClassInfo& TCustomConnection::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TCustomConnection>("TCustomConnection", &TComponent::StaticClass())
          .Bool("Connected", &TCustomConnection::Connected, &TCustomConnection::SetConnected, false)
          .Event("AfterConnect", &TCustomConnection::AfterConnect)
          .Event("BeforeConnect", &TCustomConnection::BeforeConnect)
          .Event("AfterDisconnect", &TCustomConnection::AfterDisconnect)
          .Event("BeforeDisconnect", &TCustomConnection::BeforeDisconnect)
          .Build();
  return info;
}

TCustomConnection::TCustomConnection(TComponent* owner) : TComponent(owner) {}

// A descendant disconnects in its own destructor (DoDisconnect is its own);
// here the clients are only let go.
TCustomConnection::~TCustomConnection() {
  clients_.clear();
  dataSets_.clear();
}

void TCustomConnection::SetConnected(bool value) {
  // While reading, only the wish to connect is kept: other properties read
  // later (a database name) disconnect, which must not undo it.
  if ((ComponentState().Contains(csReading) || IsLoading()) && value) {
    streamedConnected_ = true;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (streamedConnected_) {
    streamedConnected_ = false;
    SetConnected(true);
  }
}

void TCustomConnection::RegisterClient(TObject* client, TConnectChangeEvent event) {
  if (!client) return;
  for (Client& c : clients_)
    if (c.object == client) {
      c.event = std::move(event);
      return;
    }
  clients_.push_back({client, std::move(event)});
  if (auto* ds = dynamic_cast<TDataSet*>(client)) dataSets_.push_back(ds);
}

void TCustomConnection::UnRegisterClient(TObject* client) {
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [client](const Client& c) { return c.object == client; }),
                 clients_.end());
  dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), client), dataSets_.end());
}

bool TCustomConnection::IsClient(const TObject* client) const {
  return std::any_of(clients_.begin(), clients_.end(), [client](const Client& c) { return c.object == client; });
}

TDataSet* TCustomConnection::DataSets(int index) const {
  if (index < 0 || index >= DataSetCount())
    DatabaseError("Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")", this);
  return dataSets_[static_cast<std::size_t>(index)];
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // A callback may unregister clients (a data set that frees itself):
  // walk a copy and skip those gone meanwhile.
  const std::vector<Client> snapshot = clients_;
  for (const Client& c : snapshot) {
    if (!IsClient(c.object)) continue;
    if (c.event) c.event(this, connecting);
  }
}
