#include "platform/gui/rich_dialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <mutex>

#include "platform/printing/printer_list.h"
#include "platform/text.h"

namespace gui {

namespace {

template <class Hook>
struct HookSlot {
  std::mutex mutex;
  Hook hook;
  Hook Swap(Hook h) {
    std::lock_guard lock(mutex);
    std::swap(hook, h);
    return h;
  }
  Hook Get() {
    std::lock_guard lock(mutex);
    return hook;
  }
};

HookSlot<FileDialogHook>& FileSlot() { static HookSlot<FileDialogHook> s; return s; }
HookSlot<PrintDialogHook>& PrintSlot() { static HookSlot<PrintDialogHook> s; return s; }
HookSlot<PageSetupHook>& PageSlot() { static HookSlot<PageSetupHook> s; return s; }
HookSlot<FontDialogHook>& FontSlot() { static HookSlot<FontDialogHook> s; return s; }
HookSlot<FindDialogHook>& FindSlot() { static HookSlot<FindDialogHook> s; return s; }
HookSlot<ColorDialogHook>& ColorSlot() { static HookSlot<ColorDialogHook> s; return s; }

// "Name (*.A)|*.A|Other (*.B)|*.B" -> Qt's "Name (*.A);;Other (*.B)"; the
// names carry their patterns already.
QStringList QtFilters(const std::string& filter) {
  const QStringList parts = text::Cp1252ToQString(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i];
    if (!name.contains('(')) name += " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    out << name;
  }
  return out;
}

}  // namespace

FileDialogHook SetFileDialogHook(FileDialogHook hook) { return FileSlot().Swap(std::move(hook)); }
PrintDialogHook SetPrintDialogHook(PrintDialogHook hook) { return PrintSlot().Swap(std::move(hook)); }
PageSetupHook SetPageSetupHook(PageSetupHook hook) { return PageSlot().Swap(std::move(hook)); }
FontDialogHook SetFontDialogHook(FontDialogHook hook) { return FontSlot().Swap(std::move(hook)); }
FindDialogHook SetFindDialogHook(FindDialogHook hook) { return FindSlot().Swap(std::move(hook)); }
ColorDialogHook SetColorDialogHook(ColorDialogHook hook) { return ColorSlot().Swap(std::move(hook)); }

FileDialogResult ExecuteFileDialog(const FileDialogRequest& rq) {
  if (auto hook = FileSlot().Get()) return hook(rq);
  const QStringList filters = QtFilters(rq.filter);
  QFileDialog dlg(rq.parent, text::Cp1252ToQString(rq.title), text::Utf8ToQString(rq.initialDir));
  dlg.setAcceptMode(rq.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(rq.save || !rq.mustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (rq.save && !rq.overwritePrompt) dlg.setOption(QFileDialog::DontConfirmOverwrite);
  dlg.setNameFilters(filters);
  if (rq.filterIndex >= 1 && rq.filterIndex <= filters.size()) dlg.selectNameFilter(filters[rq.filterIndex - 1]);
  if (!rq.defaultExt.empty()) dlg.setDefaultSuffix(text::Cp1252ToQString(rq.defaultExt));
  if (!rq.fileName.empty()) dlg.selectFile(text::Utf8ToQString(rq.fileName));
  FileDialogResult r;
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return r;
  r.ok = true;
  r.fileName = text::QStringToUtf8(dlg.selectedFiles().first());
  r.filterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
  return r;
}

PrintDialogResult ExecutePrintDialog(const PrintDialogRequest& rq) {
  if (auto hook = PrintSlot().Get()) return hook(rq);
  QStringList names;
  for (const auto& p : printing::PrinterList::Printers()) names << text::Cp1252ToQString(p.Name);
  int current = rq.printerIndex < 0 ? printing::PrinterList::DefaultIndex() : rq.printerIndex;
  bool ok = false;
  const QString chosen = QInputDialog::getItem(rq.parent, QCoreApplication::translate("QPrintDialog", "Print"),
                                               QCoreApplication::translate("QPrintWidget", "Printer") + u':', names,
                                               std::max(0, current), false, &ok);
  PrintDialogResult r;
  r.ok = ok;
  r.printerIndex = static_cast<int>(names.indexOf(chosen));
  r.copies = rq.copies;
  r.collate = rq.collate;
  return r;
}

PageSetupResult ExecutePageSetupDialog(const PageSetupRequest& rq) {
  if (auto hook = PageSlot().Get()) return hook(rq);
  QDialog dlg(rq.parent);
  dlg.setWindowTitle(QCoreApplication::translate("QPrintPreviewDialog", "Page Setup"));
  auto* form = new QFormLayout;
  const double unit = 1000.0;
  QDoubleSpinBox* boxes[4];
  const char* names[4] = {"Left:", "Top:", "Right:", "Bottom:"};
  const int values[4] = {rq.left, rq.top, rq.right, rq.bottom};
  for (int i = 0; i < 4; ++i) {
    boxes[i] = new QDoubleSpinBox(&dlg);
    boxes[i]->setRange(0, 100);
    boxes[i]->setDecimals(2);
    boxes[i]->setSuffix(rq.inches ? QStringLiteral("\"") : QStringLiteral(" cm"));
    boxes[i]->setValue(values[i] / unit);
    form->addRow(QString::fromLatin1(names[i]), boxes[i]);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addLayout(form);
  layout->addWidget(buttons);
  PageSetupResult r;
  r.paperSize = rq.paperSize;
  r.landscape = rq.landscape;
  if (dlg.exec() != QDialog::Accepted) return r;
  r.ok = true;
  r.left = static_cast<int>(boxes[0]->value() * unit + 0.5);
  r.top = static_cast<int>(boxes[1]->value() * unit + 0.5);
  r.right = static_cast<int>(boxes[2]->value() * unit + 0.5);
  r.bottom = static_cast<int>(boxes[3]->value() * unit + 0.5);
  return r;
}

FontDialogResult ExecuteFontDialog(const FontDialogRequest& rq) {
  if (auto hook = FontSlot().Get()) return hook(rq);
  QFont f(text::Cp1252ToQString(rq.font.name), rq.font.size);
  f.setBold(rq.font.bold);
  f.setItalic(rq.font.italic);
  f.setUnderline(rq.font.underline);
  f.setStrikeOut(rq.font.strikeOut);
  // A stored name such as "Arial" is often drawn by another family here
  // (fontconfig's substitute); the dialog lists only real families, so it
  // opens on the one that draws the text, and a family left as it was keeps
  // the stored name.
  const QString drawn = QFontInfo(f).family();
  f.setFamily(drawn);
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, f, rq.parent);
  FontDialogResult r;
  r.ok = ok;
  r.font = rq.font;
  if (!ok) return r;
  if (chosen.family() != drawn) r.font.name = text::QStringToCp1252(chosen.family());
  r.font.size = chosen.pointSize();
  r.font.bold = chosen.bold();
  r.font.italic = chosen.italic();
  r.font.underline = chosen.underline();
  r.font.strikeOut = chosen.strikeOut();
  return r;
}

ColorDialogResult ExecuteColorDialog(const ColorDialogRequest& rq) {
  if (auto hook = ColorSlot().Get()) return hook(rq);
  const QColor chosen = QColorDialog::getColor(rq.color, rq.parent);
  ColorDialogResult r;
  r.ok = chosen.isValid();
  r.color = r.ok ? chosen : rq.color;
  return r;
}

void ExecuteFindDialog(const FindDialogRequest& rq, const FindDialogActions& actions) {
  if (auto hook = FindSlot().Get()) {
    hook(rq, actions);
    return;
  }
  QDialog dlg(rq.parent);
  dlg.setWindowTitle(rq.replace ? QStringLiteral("Replace") : QStringLiteral("Find"));
  auto* form = new QFormLayout;
  auto* find = new QLineEdit(text::Cp1252ToQString(rq.findText), &dlg);
  auto* repl = new QLineEdit(text::Cp1252ToQString(rq.replaceText), &dlg);
  form->addRow(QStringLiteral("Find what:"), find);
  if (rq.replace) form->addRow(QStringLiteral("Replace with:"), repl);
  auto* matchCase = new QCheckBox(QStringLiteral("Match case"), &dlg);
  auto* wholeWord = new QCheckBox(QStringLiteral("Match whole word only"), &dlg);
  matchCase->setChecked(rq.options & frMatchCase);
  wholeWord->setChecked(rq.options & frWholeWord);
  const auto options = [&] {
    return (matchCase->isChecked() ? unsigned(frMatchCase) : 0u) | (wholeWord->isChecked() ? unsigned(frWholeWord) : 0u);
  };
  auto* buttons = new QHBoxLayout;
  auto* next = new QPushButton(QStringLiteral("Find Next"), &dlg);
  next->setDefault(true);
  buttons->addWidget(next);
  QObject::connect(next, &QPushButton::clicked, &dlg, [&] {
    if (actions.findNext) actions.findNext(text::QStringToCp1252(find->text()), options());
  });
  if (rq.replace) {
    auto* one = new QPushButton(QStringLiteral("Replace"), &dlg);
    auto* all = new QPushButton(QStringLiteral("Replace All"), &dlg);
    buttons->addWidget(one);
    buttons->addWidget(all);
    QObject::connect(one, &QPushButton::clicked, &dlg, [&] {
      if (actions.replace) actions.replace(text::QStringToCp1252(find->text()), text::QStringToCp1252(repl->text()), options() | frReplace);
    });
    QObject::connect(all, &QPushButton::clicked, &dlg, [&] {
      if (actions.replace)
        actions.replace(text::QStringToCp1252(find->text()), text::QStringToCp1252(repl->text()), options() | frReplaceAll);
    });
  }
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dlg);
  buttons->addWidget(cancel);
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addLayout(form);
  layout->addWidget(matchCase);
  layout->addWidget(wholeWord);
  layout->addLayout(buttons);
  dlg.exec();
}

}  // namespace gui
