#pragma once
// The factory every band and element the designer creates comes from: one
// creator per kind (which class) and one adder per kind (where it goes, its
// name, size and first settings). TBRCtrlFactory makes the report engine's
// classes; TBRDCtrlFactory makes the design classes and keeps the adders.

#include "platform/component/component.h"
#include "report/br_bands.h"

class TBandRep;
class TBRCustomBand;
class TBRPrintable;
class TWinControl;

class TBRCtrlFactory : public TComponent {
  TV_CLASS(TBRCtrlFactory)
public:
  explicit TBRCtrlFactory(TComponent* owner);

  // Creators: construct with the owner, nothing else.
  virtual TBRCustomBand* CreateBand(TComponent* owner);
  virtual TBRCustomBand* CreateSubDetail(TComponent* owner);
  virtual TBRCustomBand* CreateChildBand(TComponent* owner);
  virtual TBRCustomBand* CreateGroup(TComponent* owner);
  virtual TBandRep* CreateReport(TComponent* owner);
  virtual TBRPrintable* CreateSysData(TComponent* owner);
  virtual TBRPrintable* CreateLabel(TComponent* owner);
  virtual TBRPrintable* CreateDBText(TComponent* owner);
  virtual TBRPrintable* CreateShape(TComponent* owner);
  virtual TBRPrintable* CreateExpression(TComponent* owner);
  virtual TBRPrintable* CreateMemo(TComponent* owner);
  virtual TBRPrintable* CreateImage(TComponent* owner);
  virtual TBRPrintable* CreateDBImage(TComponent* owner);
  virtual TBRPrintable* CreateRichText(TComponent* owner);
  virtual TBRPrintable* CreateDBRichText(TComponent* owner);

  // Adders: the element on band (owned by the band's owner) at x, y
  // (pixels of the design surface, relative to the band).
  virtual TBRPrintable* AddShape(TWinControl* band, int x, int y);
  virtual TBRPrintable* AddLabel(TWinControl* band, int x, int y);
  virtual TBRPrintable* AddExpression(TWinControl* band, int x, int y);
  virtual TBRPrintable* AddDBText(TWinControl* band, int x, int y);
  virtual TBRPrintable* AddMemo(TWinControl* band, int x, int y);
  virtual TBRPrintable* AddImage(TWinControl* band, int x, int y);
  virtual TBRPrintable* AddDBImage(TWinControl* band, int x, int y);
  virtual TBRPrintable* AddRichText(TWinControl* band, int x, int y);
  virtual TBRPrintable* AddDBRichText(TWinControl* band, int x, int y);
  // Bands on report; a height of -1 keeps the class's default.
  virtual TBRCustomBand* AddBand(TWinControl* report, TBRBandType bandType, int height);
  virtual TBRCustomBand* AddSubDetail(TWinControl* report, int height);
  virtual TBRCustomBand* AddGroup(TWinControl* report, int height);
  virtual TBRCustomBand* AddChildBand(TWinControl* report, int height);
  virtual TBandRep* AddReport(TWinControl* parent);
  TBRPrintable* AddSysData(TWinControl* band, int x, int y);
};

class TBRDCtrlFactory : public TBRCtrlFactory {
  TV_CLASS(TBRDCtrlFactory)
public:
  explicit TBRDCtrlFactory(TComponent* owner);

  TBRCustomBand* CreateBand(TComponent* owner) override;
  TBRCustomBand* CreateSubDetail(TComponent* owner) override;
  TBRCustomBand* CreateChildBand(TComponent* owner) override;
  TBRCustomBand* CreateGroup(TComponent* owner) override;
  TBandRep* CreateReport(TComponent* owner) override;
  TBRPrintable* CreateSysData(TComponent* owner) override;
  TBRPrintable* CreateLabel(TComponent* owner) override;
  TBRPrintable* CreateDBText(TComponent* owner) override;
  TBRPrintable* CreateShape(TComponent* owner) override;
  TBRPrintable* CreateExpression(TComponent* owner) override;
  TBRPrintable* CreateMemo(TComponent* owner) override;
  TBRPrintable* CreateImage(TComponent* owner) override;
  TBRPrintable* CreateDBImage(TComponent* owner) override;
  TBRPrintable* CreateRichText(TComponent* owner) override;
  TBRPrintable* CreateDBRichText(TComponent* owner) override;
};
