#pragma once
// TCustomConnection: the base of a component that connects data sets to a
// data source outside the process's own lists (a database). It keeps its
// clients (data sets and other objects), each with an optional callback
// that hears about connects and disconnects; a descendant supplies
// DoConnect, DoDisconnect and GetConnected.

#include <functional>
#include <vector>

#include "platform/component/component.h"
#include "platform/data/db.h"

class TDataSet;
class TCustomConnection;

// Called with connecting = true after a connect, false before a disconnect.
using TConnectChangeEvent = std::function<void(TCustomConnection* sender, bool connecting)>;
using TConnectionNotifyEvent = TEvent<void(TCustomConnection* sender)>;

class TCustomConnection : public TComponent {
  TV_CLASS(TCustomConnection)
public:
  explicit TCustomConnection(TComponent* owner);
  ~TCustomConnection() override;

  bool Connected() const { return GetConnected(); }
  // While the component is read from a stream only the wish is kept;
  // Loaded connects. Connecting: BeforeConnect, DoConnect, the clients
  // hear "connected", AfterConnect. Disconnecting: BeforeDisconnect, the
  // clients hear "disconnecting", DoDisconnect, AfterDisconnect.
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  void Loaded() override;

  // A client joins once; registering it again only replaces its callback.
  // A data set client is listed among DataSets as well.
  void RegisterClient(TObject* client, TConnectChangeEvent event = {});
  void UnRegisterClient(TObject* client);
  bool IsClient(const TObject* client) const;
  int ClientCount() const { return static_cast<int>(clients_.size()); }
  int DataSetCount() const { return static_cast<int>(dataSets_.size()); }
  TDataSet* DataSets(int index) const;
  // The data-set clients in registration order (a copy: a client may leave
  // while the caller walks it).
  std::vector<TDataSet*> DataSetList() const { return dataSets_; }

  TConnectionNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }
  // Tells every client with a callback that the connection comes or goes.
  void SendConnectEvent(bool connecting);
  bool StreamedConnected() const { return streamedConnected_; }

private:
  struct Client {
    TObject* object;
    TConnectChangeEvent event;
  };
  std::vector<Client> clients_;
  std::vector<TDataSet*> dataSets_;
  bool streamedConnected_ = false;
};
