/*
 * Sets up and takes down what the grid tests run on: a text table in a temp folder, with a
 * dataset, a data source, a form and a grid over it. SetUp makes the folder and a hook that
 * records message boxes and answers them. Open then links table, source and grid before it shows
 * the form, and Key and Type send input to the focused widget.
 */
#include "grid_fixture.h"

#include <QFont>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qt_app.h"

namespace gridtest {

std::string MakeTempFolder() {
  // mkdtemp replaces the X characters in place, so the pattern is a writable string. The slash
  // added on return lets callers append a file name directly.
  std::string pattern = (std::filesystem::temp_directory_path() / "tv-grid-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern + "/";
}

void RemoveFolder(const std::string& path) {
  // With an error code remove_all reports a failure there instead of throwing, so the tear-down
  // goes on.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void WritePeople(const std::string& folder, int rows, const std::string& longNote) {
  std::ofstream out(folder + "People.tlk", std::ios::binary | std::ios::trunc);
  out << "ID:I:0::\r\nName:C:20::\r\nCity:C:20::\r\nNote:C:80::\r\n~\r\n";
  // Only row 2 takes the long note; with fewer than two rows it is not written.
  for (int i = 1; i <= rows; ++i)
    out << i << ",Name" << i << ",City" << i << "," << (i == 2 && !longNote.empty() ? longNote : "Note") << ",\r\n";
}

void GridFixture::SetUp() {
  controlstest::App();
  folder_ = MakeTempFolder();
  hook_ = std::make_unique<gui::ScopedMessageBoxHook>([this](const gui::MessageBoxRequest& r) {
    asked_.push_back(r.text.Cp1252());
    return answer_;
  });
}

void GridFixture::TearDown() {
  // The form goes first because it owns the grid, which is linked to the source, which points to
  // the table. The hook outlives them, so a message box raised while they go is still answered.
  form_.reset();
  source_.reset();
  table_.reset();
  hook_.reset();
  RemoveFolder(folder_);
}

void GridFixture::Open(int rows, int width, int height, const std::function<void()>& beforeShow) {
  // A table file that is already there is kept and rows is ignored, so a test can open the same
  // data twice.
  if (!std::filesystem::exists(folder_ + "People.tlk")) WritePeople(folder_, rows);
  table_ = std::make_unique<TtxtDataset>(nullptr);
  table_->SetDatabaseName(folder_);
  table_->SetTableName("People.tlk");
  table_->Open();
  table_->First();
  source_ = std::make_unique<TDataSource>(nullptr);
  source_->SetDataSet(table_.get());
  form_ = std::make_unique<QWidget>();
  form_->setObjectName(QStringLiteral("fForm"));
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(12);
  form_->setFont(f);
  form_->resize(width + 40, height + 40);
  grid_ = new TdcDBGrid(form_.get());
  grid_->setObjectName(QStringLiteral("Grid"));
  grid_->setGeometry(10, 10, width, height);
  grid_->SetDataSource(source_.get());
  if (beforeShow) beforeShow();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  form_->activateWindow();
  QApplication::setActiveWindow(form_.get());
  grid_->setFocus();
  QApplication::processEvents();
}

void GridFixture::Key(int key, Qt::KeyboardModifiers mods) {
  QWidget* w = QApplication::focusWidget() ? QApplication::focusWidget() : grid_;
  QTest::keyClick(w, static_cast<Qt::Key>(key), mods);
  QApplication::processEvents();
}

void GridFixture::Type(const char* text) {
  for (const char* p = text; *p; ++p) {
    // The focus is looked up for each character, since a typed key can move it, for example into a
    // cell editor.
    QWidget* w = QApplication::focusWidget() ? QApplication::focusWidget() : grid_;
    QTest::keyClick(w, *p);
  }
  QApplication::processEvents();
}

std::string GridFixture::Cell(int dataCol) {
  std::string t;
  grid_->GetFieldText(dataCol, t);
  return t;
}

}  // namespace gridtest
