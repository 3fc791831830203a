#pragma once
// Indexes and result sets: B-tree lists whose entries hold a key record and
// the address of a record. The schema layer stores and reloads their
// headers; key building and maintenance are added on top of this.

#include "database/btree_list.h"

class TGdfIndex : public TGdfBtreeList {
  TV_PERSISTENT(TGdfIndex, TGHIndex)
public:
  using TGdfBtreeList::TGdfBtreeList;
};

class TGdfResultSet : public TGdfIndex {
  TV_PERSISTENT(TGdfResultSet, TGHResultSet)
public:
  using TGdfIndex::TGdfIndex;
};
