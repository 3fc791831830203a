// Class information of the data-set framework's components: the published
// properties that component streams carry and the field classes by name.

#include "platform/data/data_classes.h"

#include <mutex>

#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/extra_fields.h"
#include "platform/data/field.h"
#include "platform/data/list_dataset.h"

namespace {

// The position of a name is its ordinal, so fkLookup stands for 2. The list must keep the order of
// the TFieldKind enumerators, or texts and values would no longer match.
const TEnumInfo& FieldKindInfo() {
  // A local static is built on the first call and lives until the program ends. It is therefore
  // ready whenever a StaticClass needs it, whatever the order in which other statics are
  // initialised.
  static const TEnumInfo info{"TFieldKind", {"fkData", "fkCalculated", "fkLookup", "fkInternalCalc", "fkAggregate"}};
  return info;
}

// Here too the order carries the values: taCenter comes last, with ordinal 2, and not between left
// and right.
const TEnumInfo& AlignmentInfo() {
  static const TEnumInfo info{"TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"}};
  return info;
}

// Builds the information of a creatable class that publishes nothing beyond its parent's
// properties. The parent's address is passed on, so the argument must be a lasting object, as the
// statics returned by the StaticClass functions are.
template <class T>
TClassInfo Leaf(const char* name, const TClassInfo& parent) {
  return component::ClassBuilder<T>(name, &parent).Creatable().Build();
}

}  // namespace

// Holds the properties common to the field classes below, which reach them through the parent
// chain. The quoted names are what lookups by name compare with: a misspelt one makes
// SetMethodProp or SetStrProp raise EPropertyError at run time, while the compiler notices
// nothing. LookupDataSet is an object reference, whereas the key and result fields of the lookup
// are kept as names. There is no Creatable() here, since this entry serves as a parent.
const TClassInfo& TField::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TField>("TField", &TComponent::StaticClass())
          .Enum("Alignment", &TField::Alignment, &TField::SetAlignment, AlignmentInfo(), taLeftJustify)
          .Str("DefaultExpression", &TField::DefaultExpression, &TField::SetDefaultExpression)
          .Str("DisplayLabel", &TField::DisplayLabel, &TField::SetDisplayLabel)
          .Int("DisplayWidth", &TField::DisplayWidth, &TField::SetDisplayWidth)
          .Str("EditMask", &TField::EditMask, &TField::SetEditMask)
          .Enum("FieldKind", &TField::FieldKind, &TField::SetFieldKind, FieldKindInfo(), fkData)
          .Str("FieldName", &TField::FieldName, &TField::SetFieldName)
          .Int("Index", &TField::Index, &TField::SetIndex)
          .Str("KeyFields", &TField::KeyFields, &TField::SetKeyFields)
          .Object<TDataSet>("LookupDataSet", &TField::LookupDataSet, &TField::SetLookupDataSet)
          .Str("LookupKeyFields", &TField::LookupKeyFields, &TField::SetLookupKeyFields)
          .Str("LookupResultField", &TField::LookupResultField, &TField::SetLookupResultField)
          .Bool("ReadOnly", &TField::ReadOnly, &TField::SetReadOnly, false)
          .Bool("Required", &TField::Required, &TField::SetRequired, false)
          .Bool("Visible", &TField::Visible, &TField::SetVisible, true)
          .Event("OnChange", &TField::OnChange)
          .Event("OnGetText", &TField::OnGetText)
          .Event("OnSetText", &TField::OnSetText)
          .Event("OnValidate", &TField::OnValidate)
          .Build();
  return info;
}

// Naming the parent's StaticClass in the initialiser builds the parent first, so the first call
// here completes TField before TStringField. Size is published at this level and not by TField,
// because the blob branch has a Size of its own with a different last argument (0 there, 20 here).
const TClassInfo& TStringField::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TStringField>("TStringField", &TField::StaticClass())
                                     .Creatable()
                                     .Int("Size", &TStringField::Size, &TStringField::SetSize, 20)
                                     .Bool("Transliterate", &TStringField::Transliterate,
                                           &TStringField::SetTransliterate, true)
                                     .Build();
  return info;
}

// A middle layer that gives the integer and float branches their two format strings. Like TField
// it is not marked creatable, and RegisterDataClasses leaves it out.
const TClassInfo& TNumericField::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TNumericField>("TNumericField", &TField::StaticClass())
          .Str("DisplayFormat", &TNumericField::DisplayFormat, &TNumericField::SetDisplayFormat)
          .Str("EditFormat", &TNumericField::EditFormat, &TNumericField::SetEditFormat)
          .Build();
  return info;
}

// The limits are integers here but floating-point numbers in TFloatField under the same names.
// GetFloatProp can read MaxValue from both, as it widens ordinals, while SetFloatProp would refuse
// the integer one.
const TClassInfo& TIntegerField::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TIntegerField>("TIntegerField", &TNumericField::StaticClass())
                                     .Creatable()
                                     .Int("MaxValue", &TIntegerField::MaxValue, &TIntegerField::SetMaxValue, 0)
                                     .Int("MinValue", &TIntegerField::MinValue, &TIntegerField::SetMinValue, 0)
                                     .Build();
  return info;
}

// Its limits come from TIntegerField and its formats from TNumericField one step further up, so a
// change to either entry reaches this class as well.
const TClassInfo& TSmallintField::StaticClass() {
  static const TClassInfo info = Leaf<TSmallintField>("TSmallintField", TIntegerField::StaticClass());
  return info;
}
const TClassInfo& TWordField::StaticClass() {
  static const TClassInfo info = Leaf<TWordField>("TWordField", TIntegerField::StaticClass());
  return info;
}
// Descends from TIntegerField, so it publishes MinValue and MaxValue too, although it adds nothing
// itself.
const TClassInfo& TAutoIncField::StaticClass() {
  static const TClassInfo info = Leaf<TAutoIncField>("TAutoIncField", TIntegerField::StaticClass());
  return info;
}
// The parent is TNumericField and not TIntegerField. It therefore has DisplayFormat and EditFormat
// but does not inherit the MinValue and MaxValue published for the integer fields.
const TClassInfo& TLargeintField::StaticClass() {
  static const TClassInfo info = Leaf<TLargeintField>("TLargeintField", TNumericField::StaticClass());
  return info;
}

// The name "currency" is registered in lower case. Lookups ignore case, so "Currency" finds it as
// well, but code that compares the registered name exactly must use this spelling.
const TClassInfo& TFloatField::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TFloatField>("TFloatField", &TNumericField::StaticClass())
                                     .Creatable()
                                     .Bool("currency", &TFloatField::Currency, &TFloatField::SetCurrency, false)
                                     .Float("MaxValue", &TFloatField::MaxValue, &TFloatField::SetMaxValue)
                                     .Float("MinValue", &TFloatField::MinValue, &TFloatField::SetMinValue)
                                     .Int("Precision", &TFloatField::Precision, &TFloatField::SetPrecision, 15)
                                     .Build();
  return info;
}
// Publishes the same set as TFloatField, including currency and Precision. Whatever sets it apart
// lies in the class itself and not in this entry.
const TClassInfo& TCurrencyField::StaticClass() {
  static const TClassInfo info = Leaf<TCurrencyField>("TCurrencyField", TFloatField::StaticClass());
  return info;
}

// Hangs directly below TField, so it has neither the numeric format strings nor limits; its texts
// come from the one string DisplayValues.
const TClassInfo& TBooleanField::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TBooleanField>("TBooleanField", &TField::StaticClass())
                                     .Creatable()
                                     .Str("DisplayValues", &TBooleanField::DisplayValues,
                                          &TBooleanField::SetDisplayValues)
                                     .Build();
  return info;
}

// DisplayFormat is published here a second time because this branch does not pass through
// TNumericField. Code that uses GetStrProp with that name works for both branches, but EditFormat
// exists for the numeric one alone.
const TClassInfo& TDateTimeField::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TDateTimeField>("TDateTimeField", &TField::StaticClass())
                                     .Creatable()
                                     .Str("DisplayFormat", &TDateTimeField::DisplayFormat,
                                          &TDateTimeField::SetDisplayFormat)
                                     .Build();
  return info;
}
// TDateField and TTimeField are siblings below TDateTimeField. Both inherit DisplayFormat, and
// neither is a parent of the other.
const TClassInfo& TDateField::StaticClass() {
  static const TClassInfo info = Leaf<TDateField>("TDateField", TDateTimeField::StaticClass());
  return info;
}
const TClassInfo& TTimeField::StaticClass() {
  static const TClassInfo info = Leaf<TTimeField>("TTimeField", TDateTimeField::StaticClass());
  return info;
}

// Parent of the memo and graphic fields, which take over this Size entry unchanged.
const TClassInfo& TBlobField::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TBlobField>("TBlobField", &TField::StaticClass())
                                     .Creatable()
                                     .Int("Size", &TBlobField::Size, &TBlobField::SetSize, 0)
                                     .Build();
  return info;
}
const TClassInfo& TMemoField::StaticClass() {
  static const TClassInfo info = Leaf<TMemoField>("TMemoField", TBlobField::StaticClass());
  return info;
}
const TClassInfo& TGraphicField::StaticClass() {
  static const TClassInfo info = Leaf<TGraphicField>("TGraphicField", TBlobField::StaticClass());
  return info;
}

// Base entry for data sets, without Creatable(). Active is published like any other property and
// goes through SetActive, so assigning it by name opens or closes the data set. The events can be
// bound by these names through SetMethodPropByMethodName; a new event member needs its own line
// here before that works.
const TClassInfo& TDataSet::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TDataSet>("TDataSet", &TComponent::StaticClass())
          .Bool("Active", &TDataSet::Active, &TDataSet::SetActive, false)
          .Bool("AutoCalcFields", &TDataSet::AutoCalcFields, &TDataSet::SetAutoCalcFields, true)
          .Event("BeforeOpen", &TDataSet::BeforeOpen)
          .Event("AfterOpen", &TDataSet::AfterOpen)
          .Event("BeforeClose", &TDataSet::BeforeClose)
          .Event("AfterClose", &TDataSet::AfterClose)
          .Event("BeforeInsert", &TDataSet::BeforeInsert)
          .Event("AfterInsert", &TDataSet::AfterInsert)
          .Event("BeforeEdit", &TDataSet::BeforeEdit)
          .Event("AfterEdit", &TDataSet::AfterEdit)
          .Event("BeforePost", &TDataSet::BeforePost)
          .Event("AfterPost", &TDataSet::AfterPost)
          .Event("BeforeCancel", &TDataSet::BeforeCancel)
          .Event("AfterCancel", &TDataSet::AfterCancel)
          .Event("BeforeDelete", &TDataSet::BeforeDelete)
          .Event("AfterDelete", &TDataSet::AfterDelete)
          .Event("BeforeScroll", &TDataSet::BeforeScroll)
          .Event("AfterScroll", &TDataSet::AfterScroll)
          .Event("OnCalcFields", &TDataSet::OnCalcFields)
          .Event("OnDeleteError", &TDataSet::OnDeleteError)
          .Event("OnEditError", &TDataSet::OnEditError)
          .Event("OnFilterRecord", &TDataSet::OnFilterRecord)
          .Event("OnNewRecord", &TDataSet::OnNewRecord)
          .Event("OnPostError", &TDataSet::OnPostError)
          .Build();
  return info;
}

// Adds no properties. It gives the class its own name and a place in the parent chain between
// TDataSet and its descendants.
const TClassInfo& TListDataSet::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TListDataSet>("TListDataSet", &TDataSet::StaticClass()).Build();
  return info;
}

// DataSet has a setter, so SetObjectProp stores the reference through SetDataSet. Without one it
// would take the other path and copy one data set into another with Assign.
const TClassInfo& TDataSource::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TDataSource>("TDataSource", &TComponent::StaticClass())
          .Creatable()
          .Bool("AutoEdit", &TDataSource::AutoEdit, &TDataSource::SetAutoEdit, true)
          .Object<TDataSet>("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet)
          .Bool("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled, true)
          .Event("OnDataChange", &TDataSource::OnDataChange)
          .Event("OnStateChange", &TDataSource::OnStateChange)
          .Event("OnUpdateData", &TDataSource::OnUpdateData)
          .Build();
  return info;
}

// Threads that arrive during the first call wait until it has finished, so the classes are
// registered when any call returns normally. If the first call throws, the flag stays unset and
// the next call starts again with the first list.
void RegisterDataClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Taking these addresses runs the StaticClass functions, which builds the information and its
    // parents on the spot. TField, TNumericField, TDataSet and TListDataSet are absent because
    // they are built without Creatable(). A new field class needs an entry here as well as its own
    // StaticClass.
    RegisterClasses({&TDataSource::StaticClass(), &TStringField::StaticClass(), &TIntegerField::StaticClass(),
                     &TSmallintField::StaticClass(), &TWordField::StaticClass(), &TAutoIncField::StaticClass(),
                     &TLargeintField::StaticClass(), &TFloatField::StaticClass(), &TCurrencyField::StaticClass(),
                     &TBooleanField::StaticClass(), &TDateTimeField::StaticClass(), &TDateField::StaticClass(),
                     &TTimeField::StaticClass(), &TBlobField::StaticClass(), &TMemoField::StaticClass(),
                     &TGraphicField::StaticClass()});
    RegisterClasses({&TObjectField::StaticClass(), &TADTField::StaticClass(), &TArrayField::StaticClass(),
                     &TDataSetField::StaticClass(), &TReferenceField::StaticClass(), &TAggregateField::StaticClass(),
                     &TBCDField::StaticClass(), &TFMTBCDField::StaticClass(), &TBinaryField::StaticClass(),
                     &TBytesField::StaticClass(), &TVarBytesField::StaticClass(), &TSQLTimeStampField::StaticClass(),
                     &TInterfaceField::StaticClass(), &TIDispatchField::StaticClass(), &TVariantField::StaticClass(),
                     &TWideStringField::StaticClass(), &TGuidField::StaticClass()});
  });
}
