// Layout storage of the grid in an ini file: round trip, new fields and the
// four warnings; nothing is created in a missing folder.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "grid_fixture.h"

namespace gridtest {
namespace {

class GridLayoutTest : public GridFixture {
protected:
  std::string IniText() {
    std::ifstream in(folder_ + "layout.ini", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Configure(const std::vector<std::string>& selected, const std::string& file) {
    grid_->SetUseTFields(false);
    grid_->SetSelected(selected);
    grid_->IniAttributes().SetFileName(file);
    grid_->IniAttributes().SetSectionName("People");
    grid_->IniAttributes().SetEnabled(true);
  }
};

TEST_F(GridLayoutTest, RoundTripThroughTheIniFile) {
  Open(3);
  Configure({"ID\t4\tNr\tT", "Name\t12\tName", "City\t9\tOrt~Stadt\tF"}, folder_ + "layout.ini");
  form_.reset();  // the grid saves while it goes
  EXPECT_EQ(IniText(), "[People]\r\nID=4;;Nr;;T\r\nName=12;;Name;;F\r\nCity=9;;Ort~Stadt;;F\r\n");

  // A new grid of another layout takes the stored one when it is first shown.
  source_.reset();
  table_.reset();
  Open(3, 480, 240, [&] { Configure({"Note\t5\tNotiz"}, folder_ + "layout.ini"); });
  EXPECT_EQ(grid_->Selected(),
            (std::vector<std::string>{"ID\t4\tNr\tT", "Name\t12\tName\tF", "City\t9\tOrt~Stadt\tF"}));
  EXPECT_EQ(grid_->ColCount(), 4);
  EXPECT_FALSE(grid_->TabStops(1));
}

TEST_F(GridLayoutTest, CheckNewFieldsKeepsColumnsTheStoreDoesNotName) {
  std::ofstream(folder_ + "layout.ini") << "[People]\r\nName=12;;Name;;F\r\nID=4;;Nr;;F\r\n";
  Open(3, 480, 240, [&] {
    Configure({"ID\t4\tNr", "Name\t12\tName", "Note\t8\tNotiz"}, folder_ + "layout.ini");
    grid_->IniAttributes().SetCheckNewFields(true);
  });
  EXPECT_EQ(grid_->Selected(),
            (std::vector<std::string>{"Name\t12\tName\tF", "ID\t4\tNr\tF", "Note\t8\tNotiz"}));
  EXPECT_EQ(grid_->GetColField(0)->FieldName(), "Name");
}

TEST_F(GridLayoutTest, Warnings) {
  Open(3);
  const std::vector<std::string> selected = {"ID\t4\tNr", "Name\t12\tName"};
  Configure(selected, folder_ + "layout.ini");
  // Registry without a file name.
  grid_->IniAttributes().SetFileName("");
  grid_->IniAttributes().SetSaveToRegistry(true);
  grid_->IniAttributes().SaveLayout(false);
  // A folder that does not exist: warned, nothing created.
  grid_->IniAttributes().SetSaveToRegistry(false);
  const std::string missing = folder_ + "missing/sub/layout.ini";
  grid_->IniAttributes().SetFileName(missing);
  grid_->IniAttributes().SaveLayout(false);
  grid_->IniAttributes().SaveLayout(true);  // silent while the form goes
  EXPECT_FALSE(std::filesystem::exists(folder_ + "missing"));
  // An empty delimiter is reported even while the form goes.
  grid_->IniAttributes().SetFileName(folder_ + "layout.ini");
  grid_->IniAttributes().SetDelimiter("");
  grid_->IniAttributes().SaveLayout(true);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "layout.ini"));
  // A stored value without the delimiter leaves the columns as they were.
  grid_->IniAttributes().SetDelimiter(";;");
  std::ofstream(folder_ + "layout.ini") << "[People]\r\nID=4|Nr|F\r\n";
  grid_->IniAttributes().RestoreLayout();
  EXPECT_EQ(grid_->Selected(), selected);
  EXPECT_EQ(asked_, (std::vector<std::string>{"FileName required when saving to registry", "Directory does not exist",
                                              "Key delimiter required", "Key Delimiter Not Found"}));
  grid_->IniAttributes().SetEnabled(false);
}

}  // namespace
}  // namespace gridtest
