#pragma once
// Tables: data lists of records of one item-class tree. The schema layer
// stores and reloads their headers; records, fields and indexes are added
// on top of this.

#include "database/data_list.h"

class TGdfTable : public TGdfDataList {
  TV_PERSISTENT(TGdfTable, TGHTable)
public:
  using TGdfDataList::TGdfDataList;
};
