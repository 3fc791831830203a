#pragma once
// The designer's main window: a menu, the tool bar, the element palette,
// the font and element bar, the ruler over the scrollable design area and
// the status line, around one design report edited by its design engine.
// The model side is a form root ("ReportDesignerForm") owning the report
// "BandReport", the engine "BRepDesigner1" and the adapters through which
// the engine reaches the window's menu items, buttons and fields by name.
// The host dialog creates it through the designer-form factory, shows it
// modally once and frees it.

#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "designer/engine/designer_settings_file.h"
#include "designer/ui/open_file_history.h"
#include "designer/ui/palette_placement.h"
#include "designer/ui/report_designer_dialog.h"
#include "report/ui/br_print_session.h"

class QAction;
class QButtonGroup;
class QEventLoop;
class QLabel;
class QToolButton;
class TBRepDesigner;
class TbrdRulerPanel;
class TbrdScrollbox;
class TDesignSurface;
class TField;
class TForm;
class TStream;

class TReportDesignerForm : public QMainWindow, public IReportDesignerForm {
public:
  // owner: the component that owns the form root (the host dialog's owner).
  explicit TReportDesignerForm(TComponent* owner);
  ~TReportDesignerForm() override;

  // IReportDesignerForm
  TComponent* Form() const override;
  TRuntimeComponentLoader* Engine() const override;
  TDesignBandReport* Report() const override { return bandReport_; }
  void ApplyHostSettings(const TReportDesignerHostSettings& settings) override;
  void RefreshDataFieldList() override;
  void SetReportFileName(const std::string& fileName) override;
  void SetDefaultDirs(const std::string& saveDir, const std::string& openDir) override;
  void SetStartWizard(bool value) override;
  // Shown maximised; returns when the window has closed.
  void ShowModal() override;

  TBRepDesigner* BRepDesigner1() const { return designer_; }
  TDesignBandReport* BandReport() const { return bandReport_; }
  // With either set, loading and saving use it instead of files.
  TField* BlobField = nullptr;
  TStream* Stream = nullptr;
  bool StartWizard() const;
  const std::string& HelpFile() const { return helpFile_; }
  void SetHelpFile(const std::string& value) { helpFile_ = value; }
  TOpenFileHistory& History() { return history_; }
  TDesignSurface* Surface() const { return surface_; }
  TbrdScrollbox* Scrollbox1() const { return scrollbox_; }
  TbrdRulerPanel* Ruler() const { return ruler_; }
  QAction* Action(const std::string& name) const;

  // The commands of the menu and the buttons.
  void NewReport();
  void LoadReport();
  void SaveCurrentReport();
  void SaveReportAs();
  void OpenHistoryFile(const std::string& fileName);
  void PreviewReport();
  // Runs until the print has ended; closing the window meanwhile cancels
  // the print first and closes the window after it.
  void PrintReport();
  bool Printing() const { return printSession_.Running(); }
  void ShowInformation();
  // The palette across the top or down the left ("Oben", "Links").
  void ArrangePalette(TPalettePlace place);
  TPalettePlace PalettePlace() const { return palettePlace_; }
  // The font and element bar at the top or at the bottom edge.
  void SetFontBarAtTop(bool top);
  bool FontBarAtTop() const { return fontBarTop_; }
  // The settings as BRDESIGN.INI gets them on close.
  TBRDDesignerSettings CurrentSettings() const;

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  class TRootWatch;
  class TKeyPreview;
  // The owner freed the form root first: the window forgets the model.
  void RootGone();
  // After a load: the file open before it (previous) goes to the top of the
  // history when the load left it, and a file chosen from the history
  // leaves the list; so no file is lost from the history but by age.
  void KeepLeftFileInHistory(const std::string& previous, const std::string& chosen);
  void CreateModel(TComponent* owner);
  void CreateMenus();
  void CreateBars();
  void CreateDesignArea();
  void AddExtraElementButtons();
  // A bar's popup menu: two placing items, a separator and "Sichtbar".
  struct TBarMenuItem {
    const char* Name;
    const char* Text;
    bool Checked;
    std::function<void()> Command;
  };
  void BarMenu(QWidget* bar, const TBarMenuItem& first, const TBarMenuItem& second, const char* visibleName,
               std::function<void()> hide);
  void BindEngine();
  void ReadSettingsFile();
  void ApplySettings(const TBRDDesignerSettings& settings);
  QAction* AddAction(QMenu* menu, const char* name, const char* text, const char* boundTo = nullptr);
  QToolButton* AddButton(QWidget* bar, const char* name, const char* hint, const char* boundTo, int groupIndex = 0);
  void ArrangeBars();
  void ArrangeDesignArea();
  void ToggleBar(const char* item, QWidget* bar);
  void SyncRuler();
  // The report's file name (UTF-8) as the caption; "Report" without one.
  void SetCaption(const std::string& fileName);
  bool CloseQuery();
  void RunStartWizard();
  void ElementSelectorOpened();
  void ElementChosen(int index);
  int VisiblePaletteButtons() const;

  TForm* root_ = nullptr;  // owned by the owner given; null once freed there
  TRootWatch* watch_ = nullptr;  // owned by the root
  TKeyPreview* keyPreview_ = nullptr;  // a child of the window
  TDesignBandReport* bandReport_ = nullptr;  // owned by the root
  TBRepDesigner* designer_ = nullptr;        // owned by the root
  TBRDDesignerSettings settings_;
  std::string helpFile_;
  TOpenFileHistory history_;
  std::map<std::string, QAction*> actions_;
  std::vector<QToolButton*> paletteButtons_;
  QButtonGroup* paletteGroup_ = nullptr;
  QWidget* client_ = nullptr;
  QWidget* toolbarPanel_ = nullptr;
  QWidget* elementPanel_ = nullptr;
  QWidget* propertyPanel_ = nullptr;
  QWidget* statusPanel_ = nullptr;
  QWidget* brdPanel_ = nullptr;
  QWidget* rulerStrip_ = nullptr;
  TbrdRulerPanel* ruler_ = nullptr;
  TbrdScrollbox* scrollbox_ = nullptr;
  TDesignSurface* surface_ = nullptr;
  QLabel* freePanel_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  TComponent* elementsCombo_ = nullptr;  // adapter of the element selector
  TPalettePlace palettePlace_ = TPalettePlace::Left;
  bool fontBarTop_ = true;
  bool shownOnce_ = false;
  bool closed_ = false;
  bool startingWizard_ = false;
  TBRPrintSession printSession_{*this};
  QPointer<QEventLoop> modalLoop_;
};
