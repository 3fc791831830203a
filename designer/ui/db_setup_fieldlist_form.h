#pragma once
// The dialog that pairs a detail table's index fields with fields of its
// master: "Masterfeld" offers the master labels not chosen yet,
// "Detailfeld" shows the next index field, "Hinzufügen" pairs them,
// "Löschen" starts again; the result is the chosen master labels joined
// with ";".

#include <QDialog>
#include <string>

#include "designer/data/gdf_table_interface.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TDataSet;

class TDBSetupFieldlistForm : public QDialog {
  Q_OBJECT
public:
  // detailLabels: the index fields as display labels (";" list); links:
  // the master labels linked so far (";" list).
  TDBSetupFieldlistForm(const std::string& detailLabels, const TDataSet* master, const std::string& links,
                        QWidget* parent = nullptr);
  std::string Result() const { return pairing_.Result(); }
  const TFieldLinkPairing& Pairing() const { return pairing_; }

public Q_SLOTS:
  void AddClicked();
  void ClearClicked();

private:
  void Refresh();
  TFieldLinkPairing pairing_;
  QComboBox* masterField_;
  QLineEdit* detailField_;
  QPushButton* add_;
  QListWidget* joined_;
  QPushButton* clear_;
};
