/*
 * Shows the event scripts of one element, or of the report, as tabbed plain-text pages and writes
 * them back into the single script list of the design report. A section in that list starts with a
 * header line built from the element's name and the event. Loading copies the lines below each
 * header into the page's memo; storing deletes each shown section and appends what the memo now
 * holds. Both run over the same event table and find the memos by object name, so the constructor
 * has to build the pages first.
 */
#include "designer/ui/script_edit_form.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "designer/elements/design_report.h"
#include "designer/elements/script_interpreter.h"
#include "designer/engine/combo_routines.h"
#include "designer/engine/rep_designer.h"
#include "designer/ui/form_routines.h"
#include "designer/ui/inline_expression.h"
#include "platform/component/control.h"
#include "platform/gui/event_guard.h"
#include "platform/text.h"

namespace {

// The event string is both the key in a section header and the prefix of the widgets' object
// names, so a changed spelling would no longer match sections already stored; the caption is only
// the tab's label.
struct EventPage {
  const char* event;
  const char* caption;
};
// Only the report has the last three.
const EventPage kPages[] = {{"BeforePrint", "Before Print"},
                            {"AfterPrint", "After Print"},
                            {"AfterPreview", "After Preview"},
                            {"StartPage", "On start page"},
                            {"EndPage", "On end page"}};

TStrings* ScriptOf(TBRepDesigner* designer) {
  TDesignBandReport* report = designer ? designer->BReport() : nullptr;
  return report ? &report->Script() : nullptr;
}

}  // namespace

TScriptEditForm::TScriptEditForm(QWidget* owner, TBRepDesigner* designer, TControl* element)
    : TBRDPropertyForm(owner), designer_(designer), element_(element) {
  setWindowTitle("Skript");
  setSizeGripEnabled(true);
  resize(520, 380);
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName("PageControl");
  for (const EventPage& p : kPages) {
    auto* page = new QWidget(pages_);
    page->setObjectName(QString(p.event) + "Page");
    auto* col = new QVBoxLayout(page);
    auto* memo = new QPlainTextEdit(page);
    memo->setObjectName(QString(p.event) + "Memo");
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* insert = new QPushButton("Berechnetes Feld...", page);
    insert->setObjectName(QString(p.event) + "ExpressionButton");
    insert->setAutoDefault(false);
    connect(insert, &QPushButton::clicked, this, [this, memo] {
      gui::GuardedCall([&] {
        InsertInlineExpression(designer_, [memo] { memo->copy(); }, [memo] { memo->paste(); }, false);
        memo->setFocus();
      });
    });
    col->addWidget(memo, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(insert);
    row->addStretch(1);
    col->addLayout(row);
    pages_->addTab(page, p.caption);
  }
  // Elements have print events only.
  if (!dynamic_cast<TDesignBandReport*>(element_))
    while (pages_->count() > 2) delete pages_->widget(pages_->count() - 1);
  layout->addWidget(pages_, 1);
  layout->addLayout(MakeOkCancelButtons(this).row);
}

// Relies on the object names given in the constructor. Deleting a page destroys its memo with it,
// so for a plain element "EndPage" finds nothing and callers must check for null.
QPlainTextEdit* TScriptEditForm::Memo(const std::string& event) const {
  return findChild<QPlainTextEdit*>(QString::fromStdString(event) + "Memo");
}

void TScriptEditForm::LoadFrom() {
  // An unnamed element gets a name its sections can carry; it stays even
  // when the editor is cancelled.
  if (element_->Name().empty()) {
    std::string name;
    MakeUniqueComponentName(element_->Owner(), "BAND", false, name);
    element_->SetName(name);
  }
  pages_->setCurrentIndex(0);
  const TStrings* script = ScriptOf(designer_);
  for (const EventPage& p : kPages) {
    QPlainTextEdit* memo = Memo(p.event);
    if (!memo || !script) continue;
    int count = 0, index = -1;
    LocateScriptSection(*script, element_->Name(), p.event, count, index);
    QStringList lines;
    for (int i = index + 1; index >= 0 && i < index + count; ++i) lines << text::Cp1252ToQString(script->Strings(i));
    memo->setPlainText(lines.join('\n'));
  }
}

void TScriptEditForm::StoreTo() {
  TStrings* script = ScriptOf(designer_);
  if (!script) return;
  const std::string name = element_->Name();
  for (const EventPage& p : kPages) {
    QPlainTextEdit* memo = Memo(p.event);
    if (!memo) continue;
    // The old section goes before the body is looked at, so an emptied page leaves no header
    // behind.
    DeleteScriptSection(*script, name, p.event);
    const QString body = memo->toPlainText();
    if (body.isEmpty()) continue;
    script->Add("[" + name + "." + p.event + "]");
    // split keeps empty parts, so a body with a blank line between two statements is stored as
    // three lines.
    for (const QString& line : body.split('\n')) script->Add(text::QStringToCp1252(line));
  }
  if (designer_) designer_->MarkModified(true);
  element_->Invalidate();
}

void EditElementScripts(TControl* element, TBRepDesigner& designer) {
  ExecutePropertyForm<TScriptEditForm>(ComponentWindow(designer.Owner()), "ScriptEditForm", &designer, element);
}
