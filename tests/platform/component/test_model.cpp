/*
 * Describes the test classes to the component framework and implements what they do beyond plain
 * accessors. Each StaticClass builds its class info on the first call, in a function-local static,
 * and returns that same object afterwards. RegisterTestClasses hands the component classes to the
 * registry, so that a stream can name them. Data that is not a published property goes through
 * DefineProperties, and references to other components are dropped in Notification when their
 * target goes away.
 */
#include "test_model.h"

#include "platform/component/class_builder.h"
#include "platform/component/filer.h"

using namespace component;

namespace testmodel {

namespace {
// The names stand in the order of TAlignment's enumerators because position gives the ordinal:
// "taCenter" is 2. The static object lasts until the program ends, so property infos can go on
// referring to it.
const TEnumInfo& AlignmentInfo() {
  static const TEnumInfo i{"TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"}};
  return i;
}
// Keep the names in the order of TTestOption's enumerators; a new option belongs at the same place
// in both lists.
const TEnumInfo& OptionInfo() {
  static const TEnumInfo i{"TTestOption", {"toBold", "toFrame", "toShadow"}};
  return i;
}
}  // namespace

const TClassInfo& TTestField::StaticClass() {
  // The trailing 0 given for Size is its default and equals the member's initial value. The two
  // have to agree, since a value left out of a stream as default is whatever the constructor set.
  static const TClassInfo info = component::ClassBuilder<TTestField>("TTestField", &TCollectionItem::StaticClass())
                                     .Creatable()
                                     .Str("FieldName", &TTestField::FieldName, &TTestField::FieldName)
                                     .Int("Size", &TTestField::Size, &TTestField::Size, 0)
                                     .Build();
  return info;
}

const TClassInfo& TTestTable::StaticClass() {
  // MasterSource is written through its setter so that loading a reference also registers for its
  // removal. Fields has no setter: the table keeps its one collection, and its items are read into
  // that.
  static const TClassInfo info =
      component::ClassBuilder<TTestTable>("TTestTable", &TComponent::StaticClass())
          .Creatable()
          .Str("TableName", &TTestTable::TableName, &TTestTable::TableName)
          .Bool("Active", &TTestTable::Active, &TTestTable::Active, false)
          .Object<TTestTable>("MasterSource", &TTestTable::MasterSource, &TTestTable::SetMasterSource)
          .Object<TCollection>("Fields", &TTestTable::Fields, nullptr)
          .Build();
  return info;
}

// The collection gets the item's class info here, which is how it can create TTestField items
// without a lookup by name.
TTestTable::TTestTable(TComponent* owner)
    : TComponent(owner), fields_(std::make_unique<TCollection>(TTestField::StaticClass(), this)) {}

// Asks the new master to announce its removal, which Notification below relies on. Null just
// clears the reference. An earlier master is not told, but its later notice no longer matches
// master_ and changes nothing.
void TTestTable::SetMasterSource(TTestTable* t) {
  master_ = t;
  if (t) t->FreeNotification(this);
}

// Keeps a copy of Active as it stands at this moment, so a test can tell whether the property had
// been read before Loaded ran. The counter shows a missing or repeated call.
void TTestTable::Loaded() {
  TComponent::Loaded();
  ++LoadedCalls;
  ActiveWhenLoaded = Active;
}

// Removal notices also arrive for unrelated components, so the pointer is compared first. Without
// the reset master_ would point at a destroyed table.
void TTestTable::Notification(TComponent* c, TOperation op) {
  TComponent::Notification(c, op);
  if (op == opRemove && c == master_) master_ = nullptr;
}

const TClassInfo& TTestDataModule::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TTestDataModule>("TTestDataModule", &TDataModule::StaticClass()).Creatable().Build();
  return info;
}

const TClassInfo& TTestLabel::StaticClass() {
  // Stored applies to the property declared just before it, so its place in the chain matters.
  // Color, Font, ParentFont and Visible use TControl's accessors and are published at this level,
  // each with a default of its own where one is given.
  static const TClassInfo info =
      component::ClassBuilder<TTestLabel>("TTestLabel", &TControl::StaticClass())
          .Creatable()
          .Str("Caption", &TTestLabel::Caption, &TTestLabel::Caption)
          .Enum("Alignment", &TTestLabel::Alignment, &TTestLabel::Alignment, AlignmentInfo(), 0)
          .Int("Color", &TControl::Color, &TControl::SetColor, clBtnFace, &ColorIdents())
          .Stored(&TControl::IsColorStored)
          .Object<TFont>("Font", &TControl::Font, &TControl::SetFont)
          .Stored(&TControl::IsFontStored)
          .Bool("ParentFont", &TControl::ParentFont, &TControl::SetParentFont, true)
          .Bool("Visible", &TControl::Visible, &TControl::SetVisible, true)
          .Bool("Transparent", &TTestLabel::Transparent, &TTestLabel::Transparent, false)
          .Set("Options", &TTestLabel::Options, &TTestLabel::Options, OptionInfo(), 0)
          .Float("Ratio", &TTestLabel::Ratio, &TTestLabel::Ratio)
          .Float("Scale", &TTestLabel::Scale, &TTestLabel::Scale, TFloatType::ftSingle)
          .Float("Amount", &TTestLabel::Amount, &TTestLabel::Amount, TFloatType::ftCurr)
          .Float("Stamp", &TTestLabel::Stamp, &TTestLabel::Stamp, TFloatType::ftDate)
          .Int64("Count64", &TTestLabel::Count64, &TTestLabel::Count64)
          .Object<TComponent>("Link", &TTestLabel::Link, &TTestLabel::SetLink)
          .Object<TStrings>("Lines", &TTestLabel::Lines, &TTestLabel::SetLines)
          .Object<TPicture>("Picture", &TTestLabel::Picture, &TTestLabel::SetPicture)
          .Event("OnClick", &TControl::OnClick)
          .Event("OnDblClick", &TTestLabel::OnDblClick)
          .Build();
  return info;
}

TTestLabel::TTestLabel(TComponent* owner)
    : TControl(owner), lines_(std::make_unique<TStringList>()), picture_(std::make_unique<TPicture>()) {
  // Same value as the default declared for Color, so an untouched label counts as unchanged.
  SetColor(clBtnFace);
}

// Follows the pattern of SetMasterSource, but accepts a component of any class.
void TTestLabel::SetLink(TComponent* c) {
  link_ = c;
  if (c) c->FreeNotification(this);
}

// Counts before handing on, so position and size changes that the base routes through this virtual
// method are seen as well.
void TTestLabel::SetBounds(int l, int t, int w, int h) {
  ++BoundsCalls;
  TControl::SetBounds(l, t, w, h);
}

void TTestLabel::Notification(TComponent* c, TOperation op) {
  TControl::Notification(c, op);
  if (op == opRemove && c == link_) link_ = nullptr;
}

// One routine serves both directions: the filer uses the first callback to read and the second to
// write, and the last argument says whether there is anything to write.
void TTestLabel::DefineProperties(TFiler& filer) {
  TControl::DefineProperties(filer);
  filer.DefineProperty(
      "Values",
      [this](TReader& r) {
        // Loading replaces the old values; without this a second read would append to them.
        Values.clear();
        // No count is stored, so the end marker alone stops the loop. Two values travel as list
        // begin, two floats, list end, and the writer below must keep that shape.
        r.ReadListBegin();
        while (!r.EndOfList()) Values.push_back(r.ReadFloat());
        r.ReadListEnd();
      },
      [this](TWriter& w) {
        w.WriteListBegin();
        for (double v : Values) w.WriteFloat(v);
        w.WriteListEnd();
      },
      !Values.empty());
  // The blob carries no length of its own: reading takes all bytes left in the stream it is given.
  filer.DefineBinaryProperty(
      "Blob", [this](TStream& s) { Blob = s.ReadString(s.Remaining()); }, [this](TStream& s) { s.WriteString(Blob); },
      !Blob.empty());
  // Legacy: older streams stored the font size on the label itself.
  filer.DefineProperty("FontSize", [this](TReader& r) { Font()->SetSize(r.ReadInteger()); }, nullptr, false);
}

const TClassInfo& TTestPanel::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TTestPanel>("TTestPanel", &TWinControl::StaticClass())
                                     .Creatable()
                                     .Str("Caption", &TTestPanel::Caption, &TTestPanel::Caption)
                                     .Int("Color", &TControl::Color, &TControl::SetColor, clBtnFace, &ColorIdents())
                                     .Object<TFont>("Font", &TControl::Font, &TControl::SetFont)
                                     .Stored(&TControl::IsFontStored)
                                     .Bool("ParentFont", &TControl::ParentFont, &TControl::SetParentFont, true)
                                     .Build();
  return info;
}

const TClassInfo& TTestForm::StaticClass() {
  // The published methods are what event properties find by name. Each is registered with its
  // signature, and WrongSignature takes an int so that binding it to a TObject* event can be
  // refused.
  static const TClassInfo info =
      component::ClassBuilder<TTestForm>("TTestForm", &TWinControl::StaticClass())
          .Creatable()
          .Str("Caption", &TTestForm::Caption, &TTestForm::Caption)
          .Int("Color", &TControl::Color, &TControl::SetColor, clBtnFace, &ColorIdents())
          .Object<TFont>("Font", &TControl::Font, &TControl::SetFont)
          .Stored(&TControl::IsFontStored)
          .Event("OnClick", &TControl::OnClick)
          .Method<void(TObject*)>("FormClick", &TTestForm::FormClick)
          .Method<void(TObject*)>("LabelDblClick", &TTestForm::LabelDblClick)
          .Method<void(int)>("WrongSignature", &TTestForm::WrongSignature)
          .Build();
  return info;
}

const TClassInfo& TTestHeader::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TTestHeader>("TTestHeader", &TComponent::StaticClass())
                                     .Creatable()
                                     .Str("ReportTitle", &TTestHeader::ReportTitle, &TTestHeader::ReportTitle)
                                     .Build();
  return info;
}

// The final true writes UserData even when it is empty, unlike the label's Blob.
void TTestHeader::DefineProperties(TFiler& filer) {
  filer.DefineBinaryProperty(
      "UserData", [this](TStream& s) { UserData = s.ReadString(s.Remaining()); },
      [this](TStream& s) { s.WriteString(UserData); }, true);
}

// TTestField is not in the list, because its collection already knows the item class.
void RegisterTestClasses() {
  RegisterClasses({&TTestTable::StaticClass(), &TTestDataModule::StaticClass(), &TTestLabel::StaticClass(),
                   &TTestPanel::StaticClass(), &TTestForm::StaticClass(), &TTestHeader::StaticClass()});
}

// Puts a CR before each LF, so "a\nb" becomes "a\r\nb". The input must use bare LF: an existing CR
// LF would come out as CR CR LF.
std::string Crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace testmodel
