/*
 * Builds the about box: a two-coloured logo, a version line and an OK button that closes it. The
 * version text comes from a build-time macro, is brought to four numbers and is then joined to a
 * fixed prefix.
 */
#include "callserver/tf_about.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "platform/text.h"

#ifndef TELVANTO_VERSION
// Without a version from the build, FileVersion returns an empty string and the line ends after
// the dash.
#define TELVANTO_VERSION ""
#endif

QColor ColorFromBgr(const char* text) {
  // Skips the "$" and reads hex with blue in the highest byte: "$3366ff" gives red ff, green 66,
  // blue 33, so #ff6633. Text that is not hex reads as 0, which is black.
  const unsigned bgr = QString::fromLatin1(text).mid(1).toUInt(nullptr, 16);
  return QColor(static_cast<int>(bgr & 0xff), static_cast<int>((bgr >> 8) & 0xff), static_cast<int>((bgr >> 16) & 0xff));
}

std::string TfAbout::FileVersion() {
  QStringList parts = QString::fromLatin1(TELVANTO_VERSION).split(QLatin1Char('.'), Qt::SkipEmptyParts);
  if (parts.isEmpty()) return {};
  while (parts.size() < 4) parts << QStringLiteral("0");
  return text::QStringToCp1252(parts.mid(0, 4).join(QLatin1Char('.')));
}

std::string TfAbout::VersionLine(const std::string& fileVersion) {
  return "Version 1.2.4 - " + fileVersion;
}

TfAbout::TfAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fAbout"));
  setWindowTitle(QString::fromUtf8("Über Telvanto"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* v = new QVBoxLayout(this);
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* pv = new QVBoxLayout(panel);
  logo_ = new QLabel(panel);
  logo_->setObjectName(QStringLiteral("LogoLabel"));
  logo_->setTextFormat(Qt::RichText);
  // The two-argument arg call fills %1 and %2 in one pass; name() yields the "#rrggbb" form that
  // the rich text needs.
  logo_->setText(QStringLiteral("<span style=\"font-family:Verdana; font-weight:bold; font-size:24pt\">"
                                "<span style=\"color:%1\">Te</span><span style=\"color:%2\">lvanto</span></span>")
                     .arg(ColorFromBgr("$ff1010").name(), ColorFromBgr("$3366ff").name()));
  pv->addWidget(logo_, 0, Qt::AlignHCenter);
  labelVersion_ = new QLabel(panel);
  labelVersion_->setObjectName(QStringLiteral("LabelVersion"));
  labelVersion_->setText(text::Cp1252ToQString(VersionLine(FileVersion())));
  pv->addWidget(labelVersion_, 0, Qt::AlignHCenter);
  v->addWidget(panel);
  btnOK_ = new QPushButton(QStringLiteral("OK"), this);
  btnOK_->setObjectName(QStringLiteral("BtnOK"));
  btnOK_->setDefault(true);
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  v->addWidget(btnOK_, 0, Qt::AlignHCenter);
}
