#include "report/br_unit_values.h"

#include "platform/component/class_builder.h"
#include "platform/component/filer.h"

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

void TBRUnitValues::ReadValues(TReader& reader) {
  std::vector<double> values = get_();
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
      "Values", [this](TReader& r) { ReadValues(r); }, [this](TWriter& w) { WriteList(w, get_()); }, true);
}
