/*
 * Declares the components that tests stream, look up by property name and wire together. Simple
 * values are public members published directly, while references, sub-objects and inherited
 * control properties go through accessors. A component does not own what it refers to and clears
 * the pointer on a removal notice; its collection, string list and picture belong to it. Counters
 * and call logs let a test see what the framework called.
 */
#pragma once
// Small streamable classes that exercise every property kind.

#include <string>
#include <vector>

#include "platform/component/collection.h"
#include "platform/component/control.h"
#include "platform/component/graphics.h"
#include "platform/component/picture.h"
#include "platform/component/strings.h"

namespace testmodel {

// The order fixes the ordinals that the property info and its name list work with.
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TTestOption { toBold, toFrame, toShadow };
using TTestOptions = TEnumSet<TTestOption>;

class TTestField : public TCollectionItem {
  TV_CLASS(TTestField)
public:
  std::string FieldName;
  int Size = 0;
};

class TTestTable : public TComponent {
  TV_CLASS(TTestTable)
public:
  explicit TTestTable(TComponent* owner);
  std::string TableName;
  bool Active = false;
  TTestTable* MasterSource() const { return master_; }
  void SetMasterSource(TTestTable* t);
  TCollection* Fields() const { return fields_.get(); }
  // This and ActiveWhenLoaded are written only by Loaded, for tests to read.
  int LoadedCalls = 0;
  bool ActiveWhenLoaded = false;
  void Loaded() override;

protected:
  void Notification(TComponent* c, TOperation op) override;

private:
  // Not owned; Notification resets it when the master is removed.
  TTestTable* master_ = nullptr;
  std::unique_ptr<TCollection> fields_;
};

class TTestDataModule : public TDataModule {
  TV_CLASS(TTestDataModule)
public:
  explicit TTestDataModule(TComponent* owner) : TDataModule(owner) {}
};

class TTestLabel : public TControl {
  TV_CLASS(TTestLabel)
public:
  explicit TTestLabel(TComponent* owner);
  std::string Caption;
  TAlignment Alignment = TAlignment::taLeftJustify;
  bool Transparent = false;
  TTestOptions Options;
  double Ratio = 0;
  double Scale = 0;
  double Amount = 0;
  double Stamp = 0;
  std::int64_t Count64 = 0;
  TComponent* Link() const { return link_; }
  void SetLink(TComponent* c);
  TStrings* Lines() const { return lines_.get(); }
  // Copies the lines into the label's own list, so a pointer obtained from Lines() stays valid and
  // the caller keeps s.
  void SetLines(TStrings* s) { lines_->Assign(s); }
  TPicture* Picture() const { return picture_.get(); }
  void SetPicture(TPicture* p) { picture_->Assign(p); }
  TEvent<void(TObject*)> OnDblClick;
  std::vector<double> Values;  // defined property "Values" (80-bit floats)
  std::string Blob;            // defined binary property "Blob"
  int BoundsCalls = 0;
  void SetBounds(int l, int t, int w, int h) override;
  void DefineProperties(TFiler& filer) override;

protected:
  void Notification(TComponent* c, TOperation op) override;

private:
  // Not owned, and cleared in Notification.
  TComponent* link_ = nullptr;
  std::unique_ptr<TStringList> lines_;
  std::unique_ptr<TPicture> picture_;
};

class TTestPanel : public TWinControl {
  TV_CLASS(TTestPanel)
public:
  // The colour has to match the default published for Color in StaticClass.
  explicit TTestPanel(TComponent* owner) : TWinControl(owner) { SetColor(clBtnFace); }
  std::string Caption;
};

// A root control with published methods for event properties.
class TTestForm : public TWinControl {
  TV_CLASS(TTestForm)
public:
  explicit TTestForm(TComponent* owner) : TWinControl(owner) { SetColor(clBtnFace); }
  std::string Caption;
  std::vector<std::string> Calls;
  void FormClick(TObject*) { Calls.push_back("FormClick"); }
  // The sender must be a TComponent, since the cast is unchecked; its name in the log shows which
  // one fired the event.
  void LabelDblClick(TObject* sender) { Calls.push_back("LabelDblClick:" + static_cast<TComponent*>(sender)->Name()); }
  // Empty because only its parameter type matters, for binding that must fail.
  void WrongSignature(int) {}
};

class TTestHeader : public TComponent {
  TV_CLASS(TTestHeader)
public:
  explicit TTestHeader(TComponent* owner) : TComponent(owner) {}
  std::string ReportTitle;
  std::string UserData;
  void DefineProperties(TFiler& filer) override;
};

void RegisterTestClasses();

// "\n" -> "\r\n" for fixtures written in raw string literals.
std::string Crlf(std::string_view text);

}  // namespace testmodel
