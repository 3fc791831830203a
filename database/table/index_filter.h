#pragma once
// What an index filter offers the index that seeks with it
// (TGdfIndex::SetFilterKey): its comparisons in key order. The query
// layer's TbIndexFilter is the one; the index knows it only as this.

class TvNode;

namespace database {

class IGdfIndexFilter {
public:
  virtual int KeyCompareCount() const = 0;
  // The node whose value is key value i; nullptr when comparison i gives
  // no key value.
  virtual TvNode* KeyValueNode(int i) const = 0;

protected:
  ~IGdfIndexFilter() = default;
};

}  // namespace database
