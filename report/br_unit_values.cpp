/*
 * Streams a short list of measures as one property and passes them between the stream and their
 * owner through the owner's get and set callbacks. A read first fills a buffer with the owner's
 * current values, overwrites those the stream supplies, and hands the whole buffer back in a
 * single set call. If the read throws, set is not reached and the owner keeps what it had.
 */
#include "report/br_unit_values.h"

#include <array>
#include <cmath>
#include <string>

#include "platform/component/class_builder.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "platform/exception.h"
#include "platform/text.h"

const TClassInfo& TBRUnitValues::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRUnitValues>("TBRUnitValues", &TPersistent::StaticClass()).Build();
  return info;
}

void TBRUnitValues::ReadFloats(TReader& reader, std::span<double> values, const TRefusedValue& refused) {
  for (std::size_t i = 0; !reader.EndOfList(); ++i) {
    // The text form keeps an infinite or undefined value as a name.
    std::string stored;
    double x = 0;
    if (reader.NextValue() == vaIdent) {
      stored = reader.ReadIdent();
      bool known = false;
      for (const char* name : {"INF", "-INF", "+INF", "NAN"}) known = known || text::AsciiSameText(stored, name);
      if (!known) throw EReadError("Ung\xFCltiger Eigenschaftswert");
    } else {
      x = reader.ReadFloat();
      // The limit itself passes: 1000000 is taken, 1000001 and -1000001 are refused. A text in
      // stored marks the value as refused.
      if (!std::isfinite(x) || std::fabs(x) > kBRMaxMeasure) stored = component::FloatToStreamText(x);
    }
    // Tested after the value was consumed, so that the reader moves on, and before the refusal, so
    // that a surplus INF is dropped without a report.
    if (i >= values.size()) continue;
    if (stored.empty()) {
      values[i] = x;
    } else {
      if (!refused) throw EReadError("Ung\xFCltiger Eigenschaftswert: " + stored);
      refused(reader, i, stored);
    }
  }
}

void TBRUnitValues::ReadList(TReader& reader, std::span<double> values, const TRefusedValue& refused) {
  reader.ReadListBegin();
  ReadFloats(reader, values, refused);
  reader.ReadListEnd();
}

TBRUnitValues::TBRUnitValues(std::size_t count, TGetValues get, TSetValues set, TRefusedValue refused)
    : count_(count), get_(std::move(get)), set_(std::move(set)), refused_(std::move(refused)) {
  // ReadValues lays a span of count_ over a buffer of kMaxValues; a larger count would run past
  // its end.
  if (count_ > kMaxValues) throw Exception("Zu viele Ma\xDF" "e: " + std::to_string(count_));
}

std::vector<double> TBRUnitValues::Get() const {
  std::vector<double> values(count_);
  get_(values);
  return values;
}

void TBRUnitValues::Set(std::span<const double> values) {
  if (values.size() < count_) throw Exception("Zu wenige Ma\xDF" "e: " + std::to_string(values.size()));
  set_(values.first(count_));
}

void TBRUnitValues::ReadValues(TReader& reader) {
  std::array<double, kMaxValues> buffer{};
  const std::span<double> values(buffer.data(), count_);
  get_(values);
  ReadList(reader, values, refused_);
  set_(values);
}

void TBRUnitValues::DefineOwnerValues(TFiler& filer) {
  if (filer.Wants("Values")) filer.DefineProperty("Values", [this](TReader& r) { ReadValues(r); }, nullptr, false);
}

void TBRUnitValues::WriteList(TWriter& writer, std::span<const double> values) {
  writer.WriteListBegin();
  for (double x : values) writer.WriteFloat(x);
  writer.WriteListEnd();
}

void TBRUnitValues::DefineProperties(TFiler& filer) {
  TPersistent::DefineProperties(filer);
  // Asked first, so no callbacks are built for a filer that wants another property.
  if (!filer.Wants("Values")) return;
  filer.DefineProperty(
      "Values", [this](TReader& r) { ReadValues(r); }, [this](TWriter& w) { WriteList(w, Get()); }, true);
}
