#pragma once
// The .ui a Qt Designer user would save for a live widget tree, written from
// the tree itself: each widget by the first Qt class of its chain the form
// loader knows, its objectName, the properties that differ from a fresh
// widget of that class (texts, titles, flags, sizes, dynamic properties),
// the entries of its lists, a tab widget's pages with their titles, the
// layouts with their items, stretches and spacers, and the geometry of the
// widgets placed by hand. The internal parts of Qt's own composites (a tab
// widget's bar, a list's viewport) are not written: the loader makes them.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class QUiLoader;
class QWidget;

struct TWidgetUi {
  QByteArray ui;
  // Every written widget with its name in the .ui (names made unique).
  std::vector<std::pair<QString, const QWidget*>> widgets;
};

TWidgetUi WriteWidgetUi(const QWidget& form, QUiLoader& loader);

// The Qt class a .ui names for w: the first class of its chain in known.
QString UiClassOf(const QWidget& w, const QStringList& known);

// What a user sees of a widget: its class, text or title, list entries and
// tab titles, as one comparable string.
QString VisibleSignature(const QWidget& w, const QStringList& known);

// Empty when loaded has, for every widget the .ui was written from, a widget
// of that name with the same visible signature; otherwise the first
// difference.
QString CompareWithLoaded(const TWidgetUi& written, const QWidget& loaded, const QStringList& known);
