#pragma once
// The stored form of a band's or a printable's Size: one defined property
// "Values", a list of measures in 0.1 mm in a fixed order (band: Height,
// Width; printable: Height, Left, Top, Width). It streams as "Size.Values".

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/component/component.h"

// The largest measure (0.1 mm) a stored list may hold: 100 m, beyond any
// paper, and well within the pixels and device points of a layout.
inline constexpr double kBRMaxMeasure = 1e6;

class TBRUnitValues : public TPersistent {
  TV_CLASS(TBRUnitValues)
public:
  // The owner hands its count measures over in a buffer and takes them from
  // one: reading a stored list needs no allocation.
  static constexpr std::size_t kMaxValues = 4;
  using TGetValues = std::function<void(std::span<double>)>;
  using TSetValues = std::function<void(std::span<const double>)>;
  // A stored value no page can hold (INF, NAN, beyond kBRMaxMeasure): its
  // place in the list and its stored text. The value keeps what it was.
  using TRefusedValue = std::function<void(TReader& reader, std::size_t index, const std::string& stored)>;
  TBRUnitValues(std::size_t count, TGetValues get, TSetValues set, TRefusedValue refused = {});
  std::vector<double> Get() const;
  // Takes the first count values; fewer are an error.
  void Set(std::span<const double> values);
  void DefineProperties(TFiler& filer) override;
  // Reads a "Values" list into the current values: a shorter list keeps the
  // rest, extra values are read and dropped. A value refused keeps the
  // current one and goes to refused; without refused it fails the read.
  static void ReadList(TReader& reader, std::span<double> values, const TRefusedValue& refused = {});
  // The same for the floats only, up to the list's end (not consumed).
  static void ReadFloats(TReader& reader, std::span<double> values, const TRefusedValue& refused = {});
  static void WriteList(TWriter& writer, std::span<const double> values);
  // Reads a bare "Values" entry on the owner, as our earlier files kept the
  // size list there; never written.
  void DefineOwnerValues(TFiler& filer);

private:
  void ReadValues(TReader& reader);

  std::size_t count_;
  TGetValues get_;
  TSetValues set_;
  TRefusedValue refused_;
};
