#pragma once
// A form with a TdcDBGrid over a text table of people in a temp folder,
// shown offscreen with a pinned font.

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/db_grid.h"
#include "controls/grid_data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/gui/dialogs.h"
#include "texttable/txt_dataset.h"

namespace gridtest {

// A fresh folder that the fixture removes.
std::string MakeTempFolder();
void RemoveFolder(const std::string& path);
// Writes People.tlk with rows ID 1..rows (Name "Name<i>", City "City<i>", Note).
void WritePeople(const std::string& folder, int rows, const std::string& longNote = {});

class GridFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Builds the form and opens the table; the grid shows ID, Name, City, Note.
  void Open(int rows, int width = 480, int height = 240, const std::function<void()>& beforeShow = {});
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
  void Type(const char* text);
  std::string Cell(int dataCol);
  QPoint CellCenter(int col, int row) { return grid_->CellRect(col, row).center(); }
  int Id() { return table_->FieldByName("ID")->AsInteger(); }

  std::string folder_;
  std::unique_ptr<QWidget> form_;
  std::unique_ptr<TtxtDataset> table_;
  std::unique_ptr<TDataSource> source_;
  TdcDBGrid* grid_ = nullptr;
  std::vector<std::string> asked_;
  int answer_ = gui::IDOK;
  std::unique_ptr<gui::ScopedMessageBoxHook> hook_;
};

}  // namespace gridtest
