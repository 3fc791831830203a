#pragma once
// The stored form of a band's or a printable's Size: one defined property
// "Values", a list of measures in 0.1 mm in a fixed order (band: Height,
// Width; printable: Height, Left, Top, Width). It streams as "Size.Values".

#include <functional>
#include <span>
#include <vector>

#include "platform/component/component.h"

class TBRUnitValues : public TPersistent {
  TV_CLASS(TBRUnitValues)
public:
  using TGetValues = std::function<std::vector<double>()>;
  using TSetValues = std::function<void(const std::vector<double>&)>;
  TBRUnitValues(TGetValues get, TSetValues set) : get_(std::move(get)), set_(std::move(set)) {}
  std::vector<double> Get() const { return get_(); }
  void Set(const std::vector<double>& values) { set_(values); }
  void DefineProperties(TFiler& filer) override;
  // Reads a "Values" list into the current values: a shorter list keeps the
  // rest, extra values are read and dropped.
  static void ReadList(TReader& reader, std::span<double> values);
  // The same for the floats only, up to the list's end (not consumed).
  static void ReadFloats(TReader& reader, std::span<double> values);
  static void WriteList(TWriter& writer, std::span<const double> values);
  // Reads a bare "Values" entry on the owner, as our earlier files kept the
  // size list there; never written.
  void DefineOwnerValues(TFiler& filer);

private:
  void ReadValues(TReader& reader);

  TGetValues get_;
  TSetValues set_;
};
