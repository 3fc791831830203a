#pragma once
// TfAbout: the about box with the product logo and the version line.

#include <QDialog>

#include <QColor>

#include <string>

class QLabel;
class QPushButton;

class TfAbout : public QDialog {
  Q_OBJECT
public:
  explicit TfAbout(QWidget* parent = nullptr);

  QLabel* LabelVersion() const { return labelVersion_; }
  QLabel* LogoLabel() const { return logo_; }
  QPushButton* BtnOK() const { return btnOK_; }

  // "Version 1.2.4 - " and the program's file version as four numbers
  // (empty when it has none).
  static std::string VersionLine(const std::string& fileVersion);
  // The build's version as four numbers joined by ".".
  static std::string FileVersion();

private:
  QLabel *logo_, *labelVersion_;
  QPushButton* btnOK_;
};

// A colour in the platform's $BBGGRR notation ("$ff1010" is #1010FF).
QColor ColorFromBgr(const char* text);
