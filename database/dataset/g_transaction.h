#pragma once
// TGTransaction: the component that names a transaction of the process's
// database system (TGdfTransaction), starts and ends it, commits it with
// every pending edit of its databases' data sets, and keeps a server
// connection alive with a heartbeat timer that can also commit an idle
// transaction automatically.

#include <memory>
#include <string>
#include <vector>

#include "platform/component/component.h"

class QTimer;
class TGDataBase;
class TGdfTransaction;
class TGTransaction;

using TGTransactionNotifyEvent = TEvent<void(TGTransaction* sender)>;

class TGTransaction : public TComponent {
  TV_CLASS(TGTransaction)
public:
  explicit TGTransaction(TComponent* owner);
  ~TGTransaction() override;

  // Published.
  // The named transaction exists and runs.
  bool Active() const;
  // Ignored while the component is read from a stream. Names the component's
  // transaction after the component when it has no name yet; activating
  // connects every attached database that has no storage first; ending
  // commits the transaction's storages.
  void SetActive(bool value);
  bool AutoCommit() const { return autoCommit_; }
  void SetAutoCommit(bool value) { autoCommit_ = value; }
  // Seconds between heartbeats; 0 or less switches the timer off.
  int HeartBeatTime() const { return heartBeatTime_; }
  void SetHeartBeatTime(int seconds);
  const std::string& TransactionName() const { return transactionName_; }
  void SetTransactionName(const std::string& name);
  TGTransactionNotifyEvent AfterCommit, AfterRollback, BeforeCommit, BeforeRollback, OnHeartBeat;

  // Posts every data set of the attached databases that is being edited,
  // then (unless BeforeCommit fails) commits the running transaction and
  // starts it again; an inactive transaction is started. AfterCommit runs
  // and the heartbeat starts anew.
  void Commit();
  // The system's transaction of TransactionName, created (and then owned by
  // this component) when the system has none; nullptr without a name.
  TGdfTransaction* GetTransaction();
  // The same without creating one.
  TGdfTransaction* FindTransaction() const;
  // One heartbeat, as the timer runs it (only while the transaction runs):
  // OnHeartBeat when assigned; else with AutoCommit an idle transaction (no
  // unsaved changes, no data set being edited) is committed; otherwise a
  // keep-alive goes through every attached database's storage, whose
  // failure rolls the transaction back and is raised.
  void HeartBeat();

  // The heartbeat timer (nullptr while switched off).
  QTimer* HeartBeatTimer() const { return timer_.get(); }
  int DatabaseCount() const { return static_cast<int>(databases_.size()); }
  TGDataBase* Databases(int index) const { return databases_[static_cast<std::size_t>(index)]; }

  void Loaded() override;

protected:
  virtual void DoAfterCommit();
  virtual void DoAfterRollback();
  // The Before operations answer false when their handler raised (the error
  // is swallowed), true otherwise.
  virtual bool DoBeforeCommit();
  virtual bool DoBeforeRollback();

private:
  friend class TGDataBase;
  void AddDatabase(TGDataBase* database);
  void RemoveDatabase(TGDataBase* database);
  // Gives up the looked-up transaction: ended and freed when this component
  // created it or it has no storages any more.
  void ReleaseTransaction();
  void RestartTimer();
  bool AnyDataSetEditing() const;
  std::string DefaultName() const;

  std::string transactionName_;
  bool autoCommit_ = false;
  int heartBeatTime_ = 0;
  TGdfTransaction* transaction_ = nullptr;  // last looked up
  bool ownsTransaction_ = false;
  std::vector<TGDataBase*> databases_;
  std::unique_ptr<QTimer> timer_;
  bool streamedActive_ = false;  // read as active: started by Loaded
};
