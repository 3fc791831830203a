/*
 * Ties a component to a named transaction of the database system and drives its life: lookup or
 * creation, start, commit, heartbeat and release. The name is the link: the transaction is looked
 * up by it again on each use, and the cached pointer tells whether the same object still stands
 * behind it. Activation, commit and heartbeat walk one shared list of attached databases. While
 * the component is being streamed, name and active flag are only stored; Loaded then looks the
 * transaction up and starts it.
 */
#include "database/dataset/g_transaction.h"

#include <QTimer>

#include <algorithm>
#include <random>

#include "database/dataset/g_data_base.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/transaction.h"
#include "platform/component/class_builder.h"
#include "platform/data/dataset.h"

const TClassInfo& TGTransaction::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGTransaction>("TGTransaction", &TComponent::StaticClass())
          .Creatable()
          .Bool("Active", &TGTransaction::Active, &TGTransaction::SetActive, false)
          .Bool("AutoCommit", &TGTransaction::AutoCommit, &TGTransaction::SetAutoCommit, false)
          .Int("HeartBeatTime", &TGTransaction::HeartBeatTime, &TGTransaction::SetHeartBeatTime, 0)
          .Str("TransactionName", &TGTransaction::TransactionName, &TGTransaction::SetTransactionName)
          .Event("AfterCommit", &TGTransaction::AfterCommit)
          .Event("AfterRollback", &TGTransaction::AfterRollback)
          .Event("BeforeCommit", &TGTransaction::BeforeCommit)
          .Event("BeforeRollback", &TGTransaction::BeforeRollback)
          .Event("OnHeartBeat", &TGTransaction::OnHeartBeat)
          .Build();
  return info;
}

TGTransaction::TGTransaction(TComponent* owner) : TComponent(owner) {}

// The timer goes first so that no tick arrives during teardown. The databases are told before
// ReleaseTransaction, because the storages still attached decide there whether a transaction this
// component did not create is removed. The loop walks a copy, so a database that takes itself out
// of the list cannot upset it.
TGTransaction::~TGTransaction() {
  Destroying();
  timer_.reset();
  // The databases lose their transaction (and with it their storages).
  const std::vector<TGDataBase*> databases = databases_;
  for (TGDataBase* db : databases) GuardedCall([db] { db->TransactionDestroyed(); });
  databases_.clear();
  try {
    ReleaseTransaction();
  } catch (...) {
    // nothing can be done about a failing end while the component goes
  }
}

// ---------------------------------------------------------------- transaction

TGdfTransaction* TGTransaction::FindTransaction() const {
  if (transactionName_.empty() || !SystemExists()) return nullptr;
  return GetSystem().FindTransaction(transactionName_);
}

// Settles ownership: creating the transaction sets the flag, finding a different object than the
// cached one clears it, and finding the same one leaves it alone, so a created transaction stays
// owned over repeated calls.
TGdfTransaction* TGTransaction::GetTransaction() {
  if (transactionName_.empty()) {
    transaction_ = nullptr;
    return nullptr;
  }
  TGdfTransaction* t = GetSystem().FindTransaction(transactionName_);
  if (!t) {
    t = GetSystem().NewTransaction(transactionName_);
    ownsTransaction_ = true;
  } else if (t != transaction_) {
    ownsTransaction_ = false;  // someone else's transaction of that name
  }
  transaction_ = t;
  return t;
}

// The fields are cleared first, so a throw below leaves no stale pointer behind. The cached
// pointer is compared with a fresh lookup before it is used, since the system may no longer hold
// that transaction.
void TGTransaction::ReleaseTransaction() {
  TGdfTransaction* t = transaction_;
  transaction_ = nullptr;
  const bool owned = ownsTransaction_;
  ownsTransaction_ = false;
  if (!t || !SystemExists() || GetSystem().FindTransaction(transactionName_) != t) return;
  if (!owned && t->StorageCount() > 0) return;
  // A failing end must not keep the transaction registered: the error is held, the transaction
  // removed, then the error raised.
  std::exception_ptr error;
  try {
    if (t->Active()) t->SetActive(false);
  } catch (...) {
    error = std::current_exception();
  }
  GetSystem().RemoveTransaction(t);
  if (error) std::rethrow_exception(error);
}

std::string TGTransaction::DefaultName() const {
  static std::mt19937 rng{std::random_device{}()};
  return Name() + "_" + std::to_string(std::uniform_int_distribution<int>(0, 999)(rng));
}

bool TGTransaction::Active() const {
  const TGdfTransaction* t = FindTransaction();
  return t && t->Active();
}

void TGTransaction::SetActive(bool value) {
  if (ComponentState().Contains(csReading) || IsLoading()) {
    streamedActive_ = value;
    return;
  }
  if (transactionName_.empty()) SetTransactionName(DefaultName());
  TGdfTransaction* t = GetTransaction();
  if (!t) return;
  if (value) {
    // Walks a copy, so a connect that attaches or detaches a database cannot upset the loop.
    for (TGDataBase* db : std::vector<TGDataBase*>(databases_))
      if (!db->Storage()) db->SetConnected(true);
  }
  t->SetActive(value);
}

void TGTransaction::SetTransactionName(const std::string& name) {
  if (name == transactionName_) return;
  // Must run before the name changes, because the release looks the transaction up by the old
  // name.
  ReleaseTransaction();
  transactionName_ = name;
  if (!ComponentState().Contains(csReading) && !IsLoading() && !name.empty()) GetTransaction();
}

void TGTransaction::Loaded() {
  TComponent::Loaded();
  if (!transactionName_.empty()) GetTransaction();
  // A transaction stored active is active again, so that the tables stored
  // open with it can open.
  if (streamedActive_) {
    // Cleared first, so the stored request is used once even if the start throws.
    streamedActive_ = false;
    SetActive(true);
  }
}

// ---------------------------------------------------------------- databases

void TGTransaction::AddDatabase(TGDataBase* database) {
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
    databases_.push_back(database);
}

void TGTransaction::RemoveDatabase(TGDataBase* database) { std::erase(databases_, database); }

bool TGTransaction::AnyDataSetEditing() const {
  for (TGDataBase* db : databases_)
    for (TDataSet* ds : db->DataSetList())
      if (ds->State() == dsEdit || ds->State() == dsInsert) return true;
  return false;
}

// ---------------------------------------------------------------- commit

bool TGTransaction::DoBeforeCommit() {
  if (!BeforeCommit) return true;
  try {
    BeforeCommit(this);
  } catch (...) {
    return false;  // a refusing handler stops the commit; its error goes no further
  }
  return true;
}

bool TGTransaction::DoBeforeRollback() {
  if (!BeforeRollback) return true;
  try {
    BeforeRollback(this);
  } catch (...) {
    return false;
  }
  return true;
}

void TGTransaction::DoAfterCommit() {
  if (AfterCommit) AfterCommit(this);
}

void TGTransaction::DoAfterRollback() {
  if (AfterRollback) AfterRollback(this);
}

void TGTransaction::Commit() {
  if (Active()) {
    for (TGDataBase* db : std::vector<TGDataBase*>(databases_))
      for (TDataSet* ds : db->DataSetList())
        if (ds->State() == dsEdit || ds->State() == dsInsert) ds->CheckBrowseMode();
    // A refused commit ends here: the edits are already posted, but AfterCommit does not run and
    // the heartbeat is not restarted.
    if (!DoBeforeCommit()) return;
    GetTransaction()->CommitRetaining();
  }
  if (!Active()) SetActive(true);
  DoAfterCommit();
  RestartTimer();
}

// ---------------------------------------------------------------- heartbeat

void TGTransaction::SetHeartBeatTime(int seconds) {
  if (seconds <= 0) {
    heartBeatTime_ = 0;
    timer_.reset();
    return;
  }
  heartBeatTime_ = seconds;
  // One timer is kept and connected once; later calls only change its interval, 30 seconds
  // becoming 30000 milliseconds.
  if (!timer_) {
    timer_ = std::make_unique<QTimer>();
    // A tick's error goes to the application's hook, never into the loop.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { GuardedCall([this] { HeartBeat(); }); });
  }
  timer_->stop();
  timer_->setInterval(seconds * 1000);
  timer_->start();
}

void TGTransaction::RestartTimer() {
  if (!timer_ || heartBeatTime_ <= 0) return;
  timer_->stop();
  timer_->setInterval(heartBeatTime_ * 1000);
  timer_->start();
}

void TGTransaction::HeartBeat() {
  if (!Active()) return;
  if (timer_) timer_->stop();
  // The timer stands still during a beat, so the next tick cannot overlap a slow one. The
  // destructor starts it again on every way out, exceptions included, unless the heartbeat was
  // switched off meanwhile.
  struct Restart {
    TGTransaction* self;
    ~Restart() {
      if (self->timer_ && self->heartBeatTime_ > 0) self->timer_->start();
    }
  } restart{this};
  if (OnHeartBeat) {
    OnHeartBeat(this);
    return;
  }
  TGdfTransaction* t = GetTransaction();
  if (autoCommit_ && !t->HasChanges() && !AnyDataSetEditing()) {
    Commit();
    return;
  }
  for (TGDataBase* db : std::vector<TGDataBase*>(databases_))
    if (TGdfInTransStorage* s = db->Storage()) s->HeartBeat();
}
