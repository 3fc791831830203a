#include "report/br_unit_values.h"

#include <array>
#include <string>

#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/exception.h"

const TClassInfo& TBRUnitValues::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRUnitValues>("TBRUnitValues", &TPersistent::StaticClass()).Build();
  return info;
}

void TBRUnitValues::ReadFloats(TReader& reader, std::span<double> values) {
  for (std::size_t i = 0; !reader.EndOfList(); ++i) {
    const double x = reader.ReadFloat();
    if (i < values.size()) values[i] = x;
  }
}

void TBRUnitValues::ReadList(TReader& reader, std::span<double> values) {
  reader.ReadListBegin();
  ReadFloats(reader, values);
  reader.ReadListEnd();
}

TBRUnitValues::TBRUnitValues(std::size_t count, TGetValues get, TSetValues set)
    : count_(count), get_(std::move(get)), set_(std::move(set)) {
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
  ReadList(reader, values);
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
  if (!filer.Wants("Values")) return;
  filer.DefineProperty(
      "Values", [this](TReader& r) { ReadValues(r); }, [this](TWriter& w) { WriteList(w, Get()); }, true);
}
