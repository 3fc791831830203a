#pragma once
// TDBCheckBox: the platform's data-aware check box. It is checked when the
// field's text equals ValueChecked; a click puts the data set into edit
// state and sets the field's text to ValueChecked or ValueUnchecked.

#include <QCheckBox>

#include <memory>
#include <string>

class TDataSource;
class TField;
class TFieldDataLink;

class TDBCheckBox : public QCheckBox {
  Q_OBJECT
public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  ~TDBCheckBox() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  const std::string& DataField() const;
  void SetDataField(const std::string& name);
  TField* Field() const;
  const std::string& ValueChecked() const { return valueChecked_; }
  void SetValueChecked(const std::string& v);
  const std::string& ValueUnchecked() const { return valueUnchecked_; }
  void SetValueUnchecked(const std::string& v);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }

protected:
  void nextCheckState() override;

private:
  void DataChange();

  std::unique_ptr<TFieldDataLink> link_;
  std::string valueChecked_ = "True";
  std::string valueUnchecked_ = "False";
  bool readOnly_ = false;
};
