// Class information of the extra field classes: each one a creatable
// subclass with its own data type and no properties of its own.

#include "platform/data/extra_fields.h"

#include "platform/component/class_builder.h"

// Generates the constructor and class information of the field classes declared in the header. The
// base constructor runs first and sets its own data type, then SetDataType overwrites it, so the
// most derived class decides. StaticClass builds its record once, on first call, and asks the base
// for its record while doing so, which links the chain up to TField whatever class is asked first.
#define TV_EXTRA_FIELD_IMPL(Name, Base, Type)                                                          \
  Name::Name(TComponent* owner) : Base(owner) { SetDataType(Type); }                                   \
  const TClassInfo& Name::StaticClass() {                                                              \
    static const TClassInfo info = component::ClassBuilder<Name>(#Name, &Base::StaticClass()).Creatable().Build(); \
    return info;                                                                                       \
  }

// Base must be the direct base given in the header, or the constructor's initializer does not
// compile. A TVarBytesField passes through ftBlob and ftBytes before it ends as ftVarBytes.
TV_EXTRA_FIELD_IMPL(TObjectField, TField, ftUnknown)
TV_EXTRA_FIELD_IMPL(TADTField, TObjectField, ftADT)
TV_EXTRA_FIELD_IMPL(TArrayField, TObjectField, ftArray)
TV_EXTRA_FIELD_IMPL(TDataSetField, TObjectField, ftDataSet)
TV_EXTRA_FIELD_IMPL(TReferenceField, TDataSetField, ftReference)
TV_EXTRA_FIELD_IMPL(TAggregateField, TField, ftUnknown)
TV_EXTRA_FIELD_IMPL(TBCDField, TFloatField, ftBCD)
TV_EXTRA_FIELD_IMPL(TFMTBCDField, TFloatField, ftBCD)
TV_EXTRA_FIELD_IMPL(TBinaryField, TBlobField, ftBytes)
TV_EXTRA_FIELD_IMPL(TBytesField, TBinaryField, ftBytes)
TV_EXTRA_FIELD_IMPL(TVarBytesField, TBytesField, ftVarBytes)
TV_EXTRA_FIELD_IMPL(TSQLTimeStampField, TDateTimeField, ftDateTime)
TV_EXTRA_FIELD_IMPL(TInterfaceField, TField, ftInterface)
TV_EXTRA_FIELD_IMPL(TIDispatchField, TInterfaceField, ftIDispatch)
TV_EXTRA_FIELD_IMPL(TVariantField, TField, ftVariant)
TV_EXTRA_FIELD_IMPL(TWideStringField, TStringField, ftWideString)
TV_EXTRA_FIELD_IMPL(TGuidField, TStringField, ftGuid)
