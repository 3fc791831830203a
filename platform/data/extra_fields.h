#pragma once
// The field classes that stored forms may name beyond those the data sets
// of this system create. Each behaves as the nearest field class it derives
// from; they exist so that a stored definition holding one reads back.

#include "platform/data/field.h"

#define TV_EXTRA_FIELD(Name, Base)          \
  class Name : public Base {                \
    TV_CLASS(Name)                          \
  public:                                   \
    explicit Name(TComponent* owner);       \
  };

TV_EXTRA_FIELD(TObjectField, TField)
TV_EXTRA_FIELD(TADTField, TObjectField)
TV_EXTRA_FIELD(TArrayField, TObjectField)
TV_EXTRA_FIELD(TDataSetField, TObjectField)
TV_EXTRA_FIELD(TReferenceField, TDataSetField)
TV_EXTRA_FIELD(TAggregateField, TField)
TV_EXTRA_FIELD(TBCDField, TFloatField)
TV_EXTRA_FIELD(TFMTBCDField, TFloatField)
TV_EXTRA_FIELD(TBinaryField, TBlobField)
TV_EXTRA_FIELD(TBytesField, TBinaryField)
TV_EXTRA_FIELD(TVarBytesField, TBytesField)
TV_EXTRA_FIELD(TSQLTimeStampField, TDateTimeField)
TV_EXTRA_FIELD(TInterfaceField, TField)
TV_EXTRA_FIELD(TIDispatchField, TInterfaceField)
TV_EXTRA_FIELD(TVariantField, TField)
TV_EXTRA_FIELD(TWideStringField, TStringField)
TV_EXTRA_FIELD(TGuidField, TStringField)

#undef TV_EXTRA_FIELD
