/*
 * Turns a live Qt widget tree into Designer .ui XML, and compares a form loaded from such XML with
 * the widgets it was written from. One writer object walks the tree once: a widget writes its
 * properties, then its item texts, then its pages, layout or free children, and widgets and
 * layouts call each other recursively. Properties, margins and spacing equal to those of a freshly
 * made widget or layout are left out, so the QUiLoader supplies both the known class names and the
 * defaults. The result pairs each written name with a pointer to its source widget, so the source
 * form must stay alive until the comparison is done.
 */
#include "bench/designer/widget_ui_writer.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QSet>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QUiLoader>
#include <QWidget>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Classes whose child widgets are the form's own (not Qt's inner parts).
bool IsContainer(const QString& cls) {
  // The name tested is the nearest class the loader knows, so a class of ours derived from QDialog
  // counts as a container, while a spin box keeps its inner line edit to itself.
  return cls == u"QWidget" || cls == u"QDialog" || cls == u"QFrame" || cls == u"QGroupBox";
}

// Written apart (name, geometry), derived from others (a button's shortcut
// from its text, a list's current entry from its entries) or not
// expressible in a .ui.
bool IsSkipped(const QByteArray& name) {
  static const QSet<QByteArray> skipped = {"objectName", "geometry",     "pos",        "size",
                                           "font",       "palette",      "cursor",     "locale",
                                           "windowIcon", "shortcut",     "currentIndex", "currentText",
                                           "currentRow", "frameGeometry", "normalGeometry"};
  return skipped.contains(name);
}

// Tries the normal conversion first. A variant holding an enum or flags type that does not convert
// to int is read from its raw storage instead.
int EnumValue(const QVariant& v) {
  bool ok = false;
  int value = v.toInt(&ok);
  if (!ok) {
    // The copy below may fill fewer bytes than an int has, so the rest must already be zero. The
    // min keeps it from reading past a smaller type or writing past the int.
    value = 0;
    std::memcpy(&value, v.constData(), std::min<size_t>(sizeof value, static_cast<size_t>(v.metaType().sizeOf())));
  }
  return value;
}

QString PolicyKey(QSizePolicy::Policy p) {
  return QString::fromLatin1(QMetaEnum::fromType<QSizePolicy::Policy>().valueToKey(p));
}

// Holds the state of one pass over one form: the XML stream, the names handed out so far and the
// cached default widgets. Write moves the widget list out and ends the document, so an instance
// serves for a single call.
class TUiWriter {
public:
  explicit TUiWriter(QUiLoader& loader) : loader_(loader), known_(loader.availableWidgets()), xml_(&out_) {}

  TWidgetUi Write(const QWidget& form) {
    xml_.writeStartDocument();
    xml_.writeStartElement(QStringLiteral("ui"));
    xml_.writeAttribute(QStringLiteral("version"), QStringLiteral("4.0"));
    // Asking for the form's name first gives it first pick, so it gets its own name without a
    // suffix, and the widget element below repeats the same one.
    xml_.writeTextElement(QStringLiteral("class"), NameOf(form));
    // The form's geometry is written only if it was given a size explicitly; otherwise its size is
    // left to the layout and size hints.
    WriteWidget(form, form.testAttribute(Qt::WA_Resized), nullptr);
    xml_.writeEndElement();
    xml_.writeEndDocument();
    return {out_, std::move(written_)};
  }

private:
  // A name unique in the .ui: the objectName, else the class in Designer's
  // manner; a repeated one gets "_2", "_3", ...
  QString NameOf(const QWidget& w) {
    // A label may name its buddy before the buddy itself is written. The name is remembered per
    // widget, so both places get the same one.
    if (auto it = names_.find(&w); it != names_.end()) return it->second;
    QString base = w.objectName();
    if (base.isEmpty()) {
      // Drops the leading Q and lowers the next letter: an unnamed QPushButton becomes
      // "pushButton", and a second one "pushButton_2".
      base = UiClassOf(w, known_).mid(1);
      base[0] = base[0].toLower();
    }
    return names_[&w] = Unique(base);
  }

  // Widgets, layouts and spacers draw from the same set of taken names. If "label" and "label_2"
  // are both in use, a further "label" becomes "label_3".
  QString Unique(const QString& base) {
    QString name = base;
    for (int n = 2; taken_.contains(name); ++n) name = base + QStringLiteral("_%1").arg(n);
    taken_.insert(name);
    return name;
  }

  // A fresh widget of a Qt class: the defaults a .ui leaves out.
  const QWidget& Fresh(const QString& cls) {
    // One default widget per class is made on first use and kept until the writer goes away, so
    // the returned reference stays valid for the whole pass.
    auto& slot = fresh_[cls];
    if (!slot) slot.reset(loader_.createWidget(cls, nullptr, QStringLiteral("fresh")));
    return *slot;
  }

  // Writes one complete widget element and recurses into its contents. Geometry is asked for only
  // where nothing else places the widget: pages and laid-out widgets get their place from their
  // parent. A tab title is passed only for pages of a tab widget.
  void WriteWidget(const QWidget& w, bool withGeometry, const QString* tabTitle) {
    const QString cls = UiClassOf(w, known_);
    xml_.writeStartElement(QStringLiteral("widget"));
    xml_.writeAttribute(QStringLiteral("class"), cls);
    const QString name = NameOf(w);
    xml_.writeAttribute(QStringLiteral("name"), name);
    // Recorded before the recursion, so a parent stands before its children in the list and a
    // comparison reports the outermost difference first.
    written_.emplace_back(name, &w);
    if (withGeometry) WriteGeometry(w.geometry());
    WriteProperties(w, cls);
    // A class of ours shown as a plain widget without a layout keeps room for
    // what it draws or places itself, as a user would size the placeholder.
    if (cls == u"QWidget" && !w.layout() && w.metaObject()->className() != cls && w.sizeHint().isValid() &&
        w.minimumSize().isNull())
      WriteValue("minimumSize", w.sizeHint(), QMetaEnum(), false);
    // The buddy is not a meta-object property of QLabel, so the property loop cannot find it. The
    // .ui refers to it by name.
    if (auto* label = qobject_cast<const QLabel*>(&w); label && label->buddy()) {
      StartProperty("buddy");
      xml_.writeTextElement(QStringLiteral("cstring"), NameOf(*label->buddy()));
      xml_.writeEndElement();
    }
    if (tabTitle) {
      // The title belongs to the tab widget rather than to the page, hence an attribute element
      // inside the page instead of a property.
      xml_.writeStartElement(QStringLiteral("attribute"));
      xml_.writeAttribute(QStringLiteral("name"), QStringLiteral("title"));
      xml_.writeTextElement(QStringLiteral("string"), *tabTitle);
      xml_.writeEndElement();
    }
    WriteItems(w);
    WriteChildren(w, cls);
    xml_.writeEndElement();
  }

  void WriteGeometry(const QRect& r) {
    StartProperty("geometry");
    xml_.writeStartElement(QStringLiteral("rect"));
    xml_.writeTextElement(QStringLiteral("x"), QString::number(r.x()));
    xml_.writeTextElement(QStringLiteral("y"), QString::number(r.y()));
    xml_.writeTextElement(QStringLiteral("width"), QString::number(r.width()));
    xml_.writeTextElement(QStringLiteral("height"), QString::number(r.height()));
    xml_.writeEndElement();
    xml_.writeEndElement();
  }

  // Leaves the property element open: the caller writes the value and then the end tag. A dynamic
  // one is marked stdset="0", which means it is set through setProperty and not through a setter
  // of its own.
  void StartProperty(const char* name, bool dynamic = false) {
    xml_.writeStartElement(QStringLiteral("property"));
    xml_.writeAttribute(QStringLiteral("name"), QString::fromLatin1(name));
    if (dynamic) xml_.writeAttribute(QStringLiteral("stdset"), QStringLiteral("0"));
  }

  // The designable properties of the Qt class that differ from a fresh
  // widget, then the dynamic ones.
  void WriteProperties(const QWidget& w, const QString& cls) {
    const QWidget& fresh = Fresh(cls);
    // The property list comes from the default widget, not from the source. Properties that only a
    // subclass of ours declares are thus left out, as the loaded widget would not have them.
    const QMetaObject* meta = fresh.metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
      const QMetaProperty p = meta->property(i);
      if (!p.isWritable() || !p.isDesignable() || !p.isStored() || IsSkipped(p.name())) continue;
      const QVariant ours = p.read(&w);
      // Both sides are read through the same property, so a value is written only when it was
      // changed from the default and does not follow from something else.
      if (ours == p.read(&fresh) || Implied(w, p.name(), ours)) continue;
      WriteValue(p.name(), ours, p.isEnumType() ? p.enumerator() : QMetaEnum(), false);
    }
    // Names starting with "_q_" are Qt's own bookkeeping. Other dynamic properties have no default
    // to compare with and are written whenever their type has a .ui form.
    for (const QByteArray& name : w.dynamicPropertyNames())
      if (!name.startsWith("_q_")) WriteValue(name.constData(), w.property(name.constData()), QMetaEnum(), true);
  }

  // Values that follow from the place or from another property: a push
  // button in a dialog is an auto-default one, a modal dialog's modality.
  static bool Implied(const QWidget& w, const QByteArray& name, const QVariant& value) {
    // The default widget has no parent, so its autoDefault reads false, while a push button inside
    // a dialog reads true without anyone setting it. Writing that would only repeat what the place
    // gives.
    if (name == "autoDefault") return value.toBool() && qobject_cast<const QDialog*>(w.window());
    // The dialog's modal property already carries this, and differs from the default by itself.
    if (name == "windowModality") return qobject_cast<const QDialog*>(&w) && static_cast<const QDialog&>(w).isModal();
    return false;
  }

  // Writes one whole property element, or nothing at all for a type without a case below. An enum
  // descriptor, if valid, takes precedence over the variant's type, because an enum must be
  // written by key and not as a number.
  void WriteValue(const char* name, const QVariant& v, const QMetaEnum& e, bool dynamic) {
    const auto text = [this](const char* tag, const QString& value) {
      xml_.writeTextElement(QString::fromLatin1(tag), value);
    };
    if (e.isValid()) {
      const int value = EnumValue(v);
      const QString scope = QString::fromLatin1(e.scope()) + QStringLiteral("::");
      StartProperty(name, dynamic);
      if (e.isFlag()) {
        // Flags come back as keys joined by a bar and each needs its scope: "A|B" in scope Qt
        // becomes "Qt::A|Qt::B". With no bits set the result is an empty set element.
        QStringList keys = QString::fromLatin1(e.valueToKeys(value)).split(u'|', Qt::SkipEmptyParts);
        for (QString& k : keys) k.prepend(scope);
        text("set", keys.join(u'|'));
      } else {
        text("enum", scope + QString::fromLatin1(e.valueToKey(value)));
      }
      xml_.writeEndElement();
      return;
    }
    switch (v.typeId()) {
      case QMetaType::Bool:
        StartProperty(name, dynamic);
        text("bool", v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
        StartProperty(name, dynamic);
        text("number", v.toString());
        break;
      case QMetaType::Double:
        StartProperty(name, dynamic);
        text("double", v.toString());
        break;
      case QMetaType::QString:
        StartProperty(name, dynamic);
        text("string", v.toString());
        break;
      case QMetaType::QSize: {
        StartProperty(name, dynamic);
        xml_.writeStartElement(QStringLiteral("size"));
        text("width", QString::number(v.toSize().width()));
        text("height", QString::number(v.toSize().height()));
        xml_.writeEndElement();
        break;
      }
      case QMetaType::QSizePolicy: {
        const auto policy = v.value<QSizePolicy>();
        StartProperty(name, dynamic);
        xml_.writeStartElement(QStringLiteral("sizepolicy"));
        xml_.writeAttribute(QStringLiteral("hsizetype"), PolicyKey(policy.horizontalPolicy()));
        xml_.writeAttribute(QStringLiteral("vsizetype"), PolicyKey(policy.verticalPolicy()));
        text("horstretch", QString::number(policy.horizontalStretch()));
        text("verstretch", QString::number(policy.verticalStretch()));
        xml_.writeEndElement();
        break;
      }
      default:
        // Returns before any start tag is written, so the end tag after the switch has no
        // unmatched partner.
        return;  // no .ui form for it
    }
    xml_.writeEndElement();
  }

  void WriteTextItem(const char* tag, const QString& text) {
    xml_.writeStartElement(QString::fromLatin1(tag));
    StartProperty("text");
    xml_.writeTextElement(QStringLiteral("string"), text);
    xml_.writeEndElement();
    xml_.writeEndElement();
  }

  // Saves the entry texts only; icons, check states and user data of the entries are not written.
  void WriteItems(const QWidget& w) {
    if (auto* combo = qobject_cast<const QComboBox*>(&w)) {
      for (int i = 0; i < combo->count(); ++i) WriteTextItem("item", combo->itemText(i));
    } else if (auto* list = qobject_cast<const QListWidget*>(&w)) {
      for (int i = 0; i < list->count(); ++i) WriteTextItem("item", list->item(i)->text());
    }
  }

  void WriteChildren(const QWidget& w, const QString& cls) {
    // Pages are taken through the tab widget's own interface, in tab order. The early return keeps
    // its inner stack and tab bar out of the form.
    if (auto* tabs = qobject_cast<const QTabWidget*>(&w)) {
      for (int i = 0; i < tabs->count(); ++i) {
        const QString title = tabs->tabText(i);
        WriteWidget(*tabs->widget(i), false, &title);
      }
      return;
    }
    if (auto* stack = qobject_cast<const QStackedWidget*>(&w)) {
      for (int i = 0; i < stack->count(); ++i) WriteWidget(*stack->widget(i), false, nullptr);
      return;
    }
    if (!IsContainer(cls)) return;
    // Widgets in the layout are written inside its items. They are also children of this widget,
    // so the loop below must skip them or they would appear twice. What remains is placed by hand
    // and needs its geometry.
    QSet<const QWidget*> laidOut;
    if (const QLayout* layout = w.layout()) {
      CollectLaidOut(*layout, laidOut);
      WriteLayout(*layout, w, nullptr);
    }
    for (const QObject* child : w.children())
      if (child->isWidgetType() && !laidOut.contains(static_cast<const QWidget*>(child)))
        WriteWidget(*static_cast<const QWidget*>(child), true, nullptr);
  }

  static void CollectLaidOut(const QLayout& layout, QSet<const QWidget*>& out) {
    for (int i = 0; i < layout.count(); ++i) {
      QLayoutItem* item = layout.itemAt(i);
      if (item->widget()) out.insert(item->widget());
      // Widgets in a nested layout are still direct children of the widget that owns the outer
      // layout, so the search has to go down through all levels.
      if (item->layout()) CollectLaidOut(*item->layout(), out);
    }
  }

  // The margins and spacing a fresh layout of the class has in the same place.
  struct TLayoutDefaults {
    QMargins margins;
    int horizontal = -1;
    int vertical = -1;
  };

  TLayoutDefaults DefaultsFor(const QLayout& layout, const QWidget& owner, const QLayout* parent) {
    const QString cls = QString::fromLatin1(layout.metaObject()->className());
    // A nested layout starts with no margins and takes its spacing from the layout around it, so
    // no trial layout is needed.
    if (parent) return {QMargins(), Spacing(*parent, true), Spacing(*parent, false)};
    // A window's layout has wider margins than a child widget's.
    std::unique_ptr<QWidget> window(loader_.createWidget(UiClassOf(owner, known_)));
    // The trial layout sits on a window if the owner is one, else on a child inside a window. The
    // unique_ptr owns the window and through it the child and the layout, and the values are
    // copied out before all of them are deleted.
    QWidget* scratch = owner.isWindow() ? window.get() : loader_.createWidget(UiClassOf(owner, known_), window.get());
    QLayout* fresh = loader_.createLayout(cls, scratch);
    return {fresh->contentsMargins(), Spacing(*fresh, true), Spacing(*fresh, false)};
  }

  static int Spacing(const QLayout& l, bool horizontal) {
    if (auto* grid = qobject_cast<const QGridLayout*>(&l))
      return horizontal ? grid->horizontalSpacing() : grid->verticalSpacing();
    if (auto* form = qobject_cast<const QFormLayout*>(&l))
      return horizontal ? form->horizontalSpacing() : form->verticalSpacing();
    return l.spacing();
  }

  static QString Joined(const std::vector<int>& values) {
    QStringList parts;
    for (int v : values) parts << QString::number(v);
    return parts.join(u',');
  }

  // Writes one layout element with its items in index order. The owner is the widget the outermost
  // layout belongs to and stays the same through nested layouts; parent is null for that outermost
  // one.
  void WriteLayout(const QLayout& layout, const QWidget& owner, const QLayout* parent) {
    const QString cls = QString::fromLatin1(layout.metaObject()->className());
    xml_.writeStartElement(QStringLiteral("layout"));
    xml_.writeAttribute(QStringLiteral("class"), cls);
    const QString name = layout.objectName().isEmpty() ? QStringLiteral("layout") : layout.objectName();
    xml_.writeAttribute(QStringLiteral("name"), Unique(name));
    auto* box = qobject_cast<const QBoxLayout*>(&layout);
    auto* grid = qobject_cast<const QGridLayout*>(&layout);
    if (box) {
      // Attributes must follow the start tag directly, so the stretches come before any property
      // or item. The list has one number per item, zeros included, since position tells which item
      // is meant: "0,2,0" stretches the second of three.
      std::vector<int> stretch;
      for (int i = 0; i < box->count(); ++i) stretch.push_back(box->stretch(i));
      if (std::any_of(stretch.begin(), stretch.end(), [](int s) { return s != 0; }))
        xml_.writeAttribute(QStringLiteral("stretch"), Joined(stretch));
    } else if (grid) {
      std::vector<int> rows, columns;
      for (int r = 0; r < grid->rowCount(); ++r) rows.push_back(grid->rowStretch(r));
      for (int c = 0; c < grid->columnCount(); ++c) columns.push_back(grid->columnStretch(c));
      const auto any = [](const std::vector<int>& v) {
        return std::any_of(v.begin(), v.end(), [](int s) { return s != 0; });
      };
      if (any(rows)) xml_.writeAttribute(QStringLiteral("rowstretch"), Joined(rows));
      if (any(columns)) xml_.writeAttribute(QStringLiteral("columnstretch"), Joined(columns));
    }
    const TLayoutDefaults defaults = DefaultsFor(layout, owner, parent);
    const QMargins m = layout.contentsMargins();
    // If a single side differs, all four are written.
    if (m != defaults.margins) {
      const std::pair<const char*, int> sides[] = {
          {"leftMargin", m.left()}, {"topMargin", m.top()}, {"rightMargin", m.right()}, {"bottomMargin", m.bottom()}};
      for (const auto& [side, value] : sides) WriteValue(side, value, QMetaEnum(), false);
    }
    const int h = Spacing(layout, true), v = Spacing(layout, false);
    if (grid || qobject_cast<const QFormLayout*>(&layout)) {
      if (h != defaults.horizontal) WriteValue("horizontalSpacing", h, QMetaEnum(), false);
      if (v != defaults.vertical) WriteValue("verticalSpacing", v, QMetaEnum(), false);
    } else if (h != defaults.horizontal) {
      WriteValue("spacing", h, QMetaEnum(), false);
    }
    for (int i = 0; i < layout.count(); ++i) {
      QLayoutItem* item = layout.itemAt(i);
      xml_.writeStartElement(QStringLiteral("item"));
      if (grid) {
        int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        xml_.writeAttribute(QStringLiteral("row"), QString::number(row));
        xml_.writeAttribute(QStringLiteral("column"), QString::number(column));
        if (rowSpan != 1) xml_.writeAttribute(QStringLiteral("rowspan"), QString::number(rowSpan));
        if (columnSpan != 1) xml_.writeAttribute(QStringLiteral("colspan"), QString::number(columnSpan));
      } else if (auto* form = qobject_cast<const QFormLayout*>(&layout)) {
        int row = 0;
        QFormLayout::ItemRole role = QFormLayout::LabelRole;
        form->getItemPosition(i, &row, &role);
        xml_.writeAttribute(QStringLiteral("row"), QString::number(row));
        // A form row has the label in column 0 and the field in column 1. An item across the whole
        // row is written as column 0 with a colspan of 2.
        xml_.writeAttribute(QStringLiteral("column"), QString::number(role == QFormLayout::FieldRole ? 1 : 0));
        if (role == QFormLayout::SpanningRole) xml_.writeAttribute(QStringLiteral("colspan"), QStringLiteral("2"));
      }
      // This is the alignment of the item within its cell, not the alignment property of the
      // widget. It must be written before the item's content, while the start tag still accepts
      // attributes.
      if (const Qt::Alignment a = item->alignment()) {
        QStringList keys = QString::fromLatin1(QMetaEnum::fromType<Qt::Alignment>().valueToKeys(static_cast<int>(a)))
                               .split(u'|', Qt::SkipEmptyParts);
        for (QString& k : keys) k.prepend(QStringLiteral("Qt::"));
        xml_.writeAttribute(QStringLiteral("alignment"), keys.join(u'|'));
      }
      if (QWidget* child = item->widget())
        WriteWidget(*child, false, nullptr);
      else if (QLayout* inner = item->layout())
        WriteLayout(*inner, owner, &layout);
      else if (QSpacerItem* spacer = item->spacerItem())
        WriteSpacer(*spacer, box);
      xml_.writeEndElement();
    }
    xml_.writeEndElement();
  }

  // A spacer runs along its box, elsewhere the way it grows.
  void WriteSpacer(const QSpacerItem& spacer, const QBoxLayout* box) {
    // Outside a box, a spacer that grows both ways counts as vertical, and one that grows neither
    // way as horizontal.
    const bool vertical =
        box ? (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop)
            : (spacer.expandingDirections() & Qt::Vertical) != 0;
    xml_.writeStartElement(QStringLiteral("spacer"));
    xml_.writeAttribute(QStringLiteral("name"),
                        Unique(vertical ? QStringLiteral("verticalSpacer") : QStringLiteral("horizontalSpacer")));
    StartProperty("orientation");
    xml_.writeTextElement(QStringLiteral("enum"),
                          vertical ? QStringLiteral("Qt::Vertical") : QStringLiteral("Qt::Horizontal"));
    xml_.writeEndElement();
    const QSizePolicy policy = spacer.sizePolicy();
    StartProperty("sizeType");
    // The sizeType property holds a single policy, so only the one along the chosen orientation is
    // kept.
    const QSizePolicy::Policy along = vertical ? policy.verticalPolicy() : policy.horizontalPolicy();
    xml_.writeTextElement(QStringLiteral("enum"), QStringLiteral("QSizePolicy::") + PolicyKey(along));
    xml_.writeEndElement();
    WriteValue("sizeHint", spacer.sizeHint(), QMetaEnum(), true);
    xml_.writeEndElement();
  }

  QUiLoader& loader_;
  const QStringList known_;
  // Must be declared before the stream writer, which is constructed with its address.
  QByteArray out_;
  QXmlStreamWriter xml_;
  // Widgets in the order they were written, each with its name in the XML; handed to the caller at
  // the end.
  std::vector<std::pair<QString, const QWidget*>> written_;
  std::map<const QWidget*, QString> names_;
  QSet<QString> taken_;
  std::map<QString, std::unique_ptr<QWidget>> fresh_;
};

}  // namespace

// Walks from the widget's own class up through its bases and takes the first name the loader
// knows. A class of ours derived from QLabel thus becomes "QLabel", and one with no known base is
// written as "QWidget".
QString UiClassOf(const QWidget& w, const QStringList& known) {
  for (const QMetaObject* m = w.metaObject(); m; m = m->superClass())
    if (known.contains(QString::fromLatin1(m->className()))) return QString::fromLatin1(m->className());
  return QStringLiteral("QWidget");
}

TWidgetUi WriteWidgetUi(const QWidget& form, QUiLoader& loader) { return TUiWriter(loader).Write(form); }

// Puts the class and the texts a user can read into one string, for comparing two widgets. A label
// "Name" with a line edit as buddy gives "QLabel|text:Name|buddy:QLineEdit". Layout, geometry and
// other properties do not take part.
QString VisibleSignature(const QWidget& w, const QStringList& known) {
  QString s = UiClassOf(w, known);
  // Only a window adds its title, so a form and its loaded copy match only if both are windows or
  // neither is.
  if (w.isWindow()) s += QStringLiteral("|title:") + w.windowTitle();
  if (auto* b = qobject_cast<const QAbstractButton*>(&w)) s += QStringLiteral("|text:") + b->text();
  if (auto* l = qobject_cast<const QLabel*>(&w)) {
    s += QStringLiteral("|text:") + l->text();
    if (l->buddy()) s += QStringLiteral("|buddy:") + UiClassOf(*l->buddy(), known);
  }
  if (auto* g = qobject_cast<const QGroupBox*>(&w)) s += QStringLiteral("|title:") + g->title();
  if (auto* e = qobject_cast<const QLineEdit*>(&w)) s += QStringLiteral("|text:") + e->text();
  if (auto* c = qobject_cast<const QComboBox*>(&w))
    for (int i = 0; i < c->count(); ++i) s += QStringLiteral("|entry:") + c->itemText(i);
  if (auto* l = qobject_cast<const QListWidget*>(&w))
    for (int i = 0; i < l->count(); ++i) s += QStringLiteral("|entry:") + l->item(i)->text();
  if (auto* t = qobject_cast<const QTabWidget*>(&w))
    for (int i = 0; i < t->count(); ++i) s += QStringLiteral("|tab:") + t->tabText(i);
  return s;
}

// Returns an empty string if all widgets match, else a message about the first one that is missing
// or differs. Extra widgets in the loaded form go unnoticed, as only the written names are looked
// up.
QString CompareWithLoaded(const TWidgetUi& written, const QWidget& loaded, const QStringList& known) {
  for (const auto& [name, ours] : written.widgets) {
    // findChild searches below the loaded form but not the form itself, so the root is tested by
    // name first. Because written names are unique, a name points to one widget.
    const QWidget* theirs = loaded.objectName() == name ? &loaded : loaded.findChild<const QWidget*>(name);
    if (!theirs) return name + QStringLiteral(": missing in the loaded form");
    const QString a = VisibleSignature(*ours, known), b = VisibleSignature(*theirs, known);
    if (a != b) return name + QStringLiteral(": ") + a + QStringLiteral(" != ") + b;
  }
  return {};
}
