/*
 * Moves a cursor to an address by having the list look the item up and report back through
 * Resolved; without a list the cursor holds no record and is stamped with the current change
 * counter.
 */
#include "database/schema/item_provider.h"

#include "database/schema/page_list.h"

TGdfItemProvider::TGdfItemProvider(TGdfItemList* list, int a, int b, const GdfItemAddress& start)
    : list_(list), dataOffset_(b - a) {
  if (start.IsNil())
    address_ = start;
  else
    SetAddress(start);
}

void TGdfItemProvider::SetAddress(const GdfItemAddress& address) {
  address_ = address;
  if (list_)
    list_->FetchItem(this, true);
  else
    Resolved(nullptr, 0, ChangeCounter());
}

void TGdfItemProvider::SetFetchedAddress(const GdfItemAddress& address, GdfItem* item) {
  address_ = address;
  if (list_)
    list_->ResolveFetched(this, item);
  else
    Resolved(nullptr, 0, ChangeCounter());
}

void TGdfItemProvider::MoveTo(const GdfItemAddress& address) {
  if (address == address_) return;
  SetAddress(address);
}

// Without a list or with a nil address, record and stamp stay as they are.
void TGdfItemProvider::Refetch() {
  if (list_ && !address_.IsNil()) list_->FetchItem(this, true);
}
