/*
 * Keeps one process-wide set of texts and defaults for the controls and builds dialog buttons from
 * it. g_global points at the instance in charge without owning it; Intl() hands that one out, or a
 * default instance when there is none. Other instances pass their values on through CopyToGlobal,
 * which SetConnected(true) and Loaded call, so SetGlobal has to come first for the copy to land
 * anywhere. CreateDialogButton takes captions and look from Intl() at the moment a button is made,
 * so later changes do not reach buttons that already exist.
 */
#include "controls/intl.h"

#include <QDialog>
#include <QPushButton>
#include <QStyle>

#include "platform/component/class_builder.h"
#include "platform/exception.h"
#include "platform/gui/beep.h"
#include "platform/text.h"

namespace {

TdcIntl* g_global = nullptr;

bool EndsWithIni(const std::string& name) {
  // The length is tested first because size() - 4 would wrap round for a shorter name and substr
  // would throw. Case is ignored, so "Grid.INI" counts as well.
  return name.size() >= 4 && text::AsciiSameText(std::string_view(name).substr(name.size() - 4), ".ini");
}

}  // namespace

const TClassInfo& TdcIntl::StaticClass() {
  static const TEnumInfo checkBoxStyle{"TdcCheckBoxInGridStyle", {"cbStyleAuto", "cbStyleCheckmark", "cbStyleXmark"}};
  // The defaults given here (true, 65536, 1950, cbStyleAuto) repeat the member initializers in the
  // class, so a change to one has to be made in both places.
  static const TClassInfo info =
      component::ClassBuilder<TdcIntl>("TdcIntl", &TComponent::StaticClass())
          .Bool("OKCancelBitmapped", &TdcIntl::OKCancelBitmapped, &TdcIntl::SetOKCancelBitmapped, true)
          .Str("BtnOKCaption", &TdcIntl::BtnOKCaption, &TdcIntl::SetBtnOKCaption)
          .Str("BtnCancelCaption", &TdcIntl::BtnCancelCaption, &TdcIntl::SetBtnCancelCaption)
          .Enum("CheckBoxInGridStyle", &TdcIntl::CheckBoxInGridStyle, &TdcIntl::SetCheckBoxInGridStyle,
                checkBoxStyle, cbStyleAuto)
          .Str("VersionDataCtrls", &TdcIntl::VersionDataCtrls, &TdcIntl::SetVersionDataCtrls)
          .Int("FilterMemoSize", &TdcIntl::FilterMemoSize, &TdcIntl::SetFilterMemoSize, 65536)
          .Str("IniFileName", &TdcIntl::IniFileName, &TdcIntl::SetIniFileName)
          .Bool("UseLocateMethodForSearch", &TdcIntl::UseLocateMethodForSearch, &TdcIntl::SetUseLocateMethodForSearch,
                true)
          .Set("DialogFontStyle", &TdcIntl::DialogFontStyle, &TdcIntl::SetDialogFontStyle, component::FontStyleInfo(), 0)
          .Int("DefaultEpochYear", &TdcIntl::DefaultEpochYear, &TdcIntl::SetDefaultEpochYear, 1950)
          .Event("OnValidationErrorUsingMask", &TdcIntl::OnValidationErrorUsingMask)
          .Bool("Connected", &TdcIntl::Connected, &TdcIntl::SetConnected, false)
          .Build();
  return info;
}

TdcIntl::TdcIntl(TComponent* owner) : TComponent(owner) {}

TdcIntl::~TdcIntl() {
  // Without this Intl() would go on handing out a destroyed object; with it, late callers get the
  // defaults.
  if (g_global == this) g_global = nullptr;
}

TdcIntl* TdcIntl::Global() { return g_global; }
void TdcIntl::SetGlobal(TdcIntl* intl) { g_global = intl; }

TdcIntl& Intl() {
  if (g_global) return *g_global;
  // Before the global instance exists and after it is gone: the defaults.
  static TdcIntl defaults(nullptr);
  return defaults;
}

void TdcIntl::SetCheckBoxInGridStyle(TdcCheckBoxInGridStyle v) {
  checkBoxInGridStyle_ = v;
  // The g_global != this test ends the hand-over: on the global instance the same setter stores
  // the value and goes no further.
  if (connected_ && g_global && g_global != this) g_global->SetCheckBoxInGridStyle(v);
}

void TdcIntl::SetConnected(bool v) {
  connected_ = v;
  if (v) CopyToGlobal();
}

void TdcIntl::Loaded() {
  TComponent::Loaded();
  // Copies once more after loading, which picks up properties that were set after Connected.
  if (connected_) CopyToGlobal();
}

void TdcIntl::CopyToGlobal() {
  TdcIntl* g = g_global;
  if (!g || g == this) return;
  // Everything is copied by value, so the global instance keeps its texts after this one is gone.
  // VersionDataCtrls and Connected are left out and stay as the global instance has them.
  g->ado_ = ado_;
  g->navigator_ = navigator_;
  g->searchDialog_ = searchDialog_;
  g->locateDialog_ = locateDialog_;
  g->monthCalendar_ = monthCalendar_;
  g->filterDialog_ = filterDialog_;
  g->richEdit_ = richEdit_;
  g->userMessages_ = userMessages_;
  g->okCancelBitmapped_ = okCancelBitmapped_;
  g->btnOKCaption_ = btnOKCaption_;
  g->btnCancelCaption_ = btnCancelCaption_;
  g->SetCheckBoxInGridStyle(checkBoxInGridStyle_);
  g->OnValidationErrorUsingMask = OnValidationErrorUsingMask;
  g->dialogFontStyle_ = dialogFontStyle_;
  g->useLocateMethodForSearch_ = useLocateMethodForSearch_;
  g->defaultEpochYear_ = defaultEpochYear_;
  g->filterMemoSize_ = filterMemoSize_;
  // A name that already ends in ".ini" keeps it (no "grid.ini.ini").
  if (iniFileName_.empty() || text::AsciiSameText(iniFileName_, ".ini"))
    g->iniFileName_.clear();
  else if (EndsWithIni(iniFileName_))
    g->iniFileName_ = iniFileName_;
  else
    g->iniFileName_ = iniFileName_ + ".ini";
}

void TdcIntl::ReportPictureError(TObject* sender, TField* field) {
  std::string msg = kInvalidInputValueMessage;
  bool doDefault = true;
  // The handler gets msg and doDefault by reference. If it clears doDefault the method returns
  // normally, so a caller cannot count on the exception to stop it.
  if (OnValidationErrorUsingMask) OnValidationErrorUsingMask(sender, field, msg, doDefault);
  if (doDefault) {
    gui::MessageBeep(0);
    throw EInvalidOperation(msg);
  }
}

QAbstractButton* CreateDialogButton(QWidget* form, TdcDialogButtonKind kind) {
  const TdcIntl& intl = Intl();
  auto* button = new QPushButton(form);
  button->setVisible(false);
  // At 120 dpi the scale is 1.25, so a bitmapped button becomes 96 x 33 (96.25 and 33.75 cut off).
  // Without a form the scale is 1.
  const double scale = form ? form->logicalDpiY() / 96.0 : 1.0;
  const bool bitmapped = intl.OKCancelBitmapped();
  button->resize(static_cast<int>(77 * scale), static_cast<int>((bitmapped ? 27 : 24) * scale));
  QStyle::StandardPixmap glyph = QStyle::SP_DialogOkButton;
  switch (kind) {
    case dbkOK:
      button->setText(text::Cp1252ToQString(intl.BtnOKCaption()));
      if (auto* dialog = qobject_cast<QDialog*>(form))
        QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
      break;
    case dbkCancel:
      button->setText(text::Cp1252ToQString(intl.BtnCancelCaption()));
      glyph = QStyle::SP_DialogCancelButton;
      // A QDialog rejects on Escape by itself: this is its cancel button.
      if (auto* dialog = qobject_cast<QDialog*>(form))
        QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::reject);
      break;
    case dbkHelp:
      button->setText(QStringLiteral("Help"));
      glyph = QStyle::SP_DialogHelpButton;
      break;
  }
  button->setObjectName(kind == dbkOK ? QStringLiteral("OKBtn")
                        : kind == dbkCancel ? QStringLiteral("CancelBtn")
                                            : QStringLiteral("HelpBtn"));
  if (bitmapped) {
    button->setIcon(button->style()->standardIcon(glyph));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    const TFontStyles style = intl.DialogFontStyle();
    font.setBold(style.Contains(TFontStyle::fsBold));
    font.setItalic(style.Contains(TFontStyle::fsItalic));
    font.setUnderline(style.Contains(TFontStyle::fsUnderline));
    font.setStrikeOut(style.Contains(TFontStyle::fsStrikeOut));
    button->setFont(font);
  }
  return button;
}
