#pragma once
// The 21 core functions of report expressions. The aggregate classes keep
// their state between evaluations of one preparation; the designer may
// derive from any of them and override Accumulate, Compute, ResetAggregate
// or ArgumentValue.

#include "report/function_library.h"

inline constexpr const char* kCoreVendor = "Quendal";

// Registers IF .. FORMATNUMERIC in their order.
void RegisterCoreFunctions(TBRLibrary& library);

class TBREvSumFunction : public TBREvElementFunction {
public:
  TBREvSumFunction() { IsAggregate = KeepsState = true; }
  void Accumulate() override;
  void Compute(TBREvValue& value) override;
  void ResetAggregate() override;
  bool HasValue = false;
  TBREvValue Total = TBREvValue::Integer(0);

protected:
  // The value SUM has now.
  TBREvValue SumValue() const { return HasValue ? Total : TBREvValue::Integer(0); }
};

class TBREvAverageFunction : public TBREvSumFunction {
public:
  void Accumulate() override;
  void Compute(TBREvValue& value) override { value = Average; }
  void ResetAggregate() override;
  TBREvValue Average = TBREvValue::Integer(0);
  int Count = 0;
};

class TBREvExtremeFunction : public TBREvElementFunction {
public:
  TBREvExtremeFunction() { IsAggregate = KeepsState = true; }
  void Accumulate() override;
  void Compute(TBREvValue& value) override { value = HasValue ? Extreme : TBREvValue::Integer(0); }
  void ResetAggregate() override;
  bool HasValue = false;
  TBREvValue Extreme = TBREvValue::Integer(0);

protected:
  // Whether candidate replaces the current extreme.
  virtual bool Better(int comparison) const = 0;
};

class TBREvMaxFunction : public TBREvExtremeFunction {
protected:
  bool Better(int comparison) const override { return comparison > 0; }
};

class TBREvMinFunction : public TBREvExtremeFunction {
protected:
  bool Better(int comparison) const override { return comparison < 0; }
};

class TBREvCountFunction : public TBREvElementFunction {
public:
  TBREvCountFunction() { IsAggregate = KeepsState = true; }
  void Accumulate() override;
  void Compute(TBREvValue& value) override;
  void ResetAggregate() override { Count = 0; }
  int Count = 0;
};
