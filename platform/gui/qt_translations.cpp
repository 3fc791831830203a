#include "platform/gui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace gui {

QTranslator* InstallQtTranslations() {
  static QPointer<QTranslator> installed;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return nullptr;
  if (installed) return installed;
  auto* translator = new QTranslator(app);  // the application owns it
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qtbase_de"), folder) &&
      !translator->load(QStringLiteral("qtbase_de"), QStringLiteral("/usr/share/qt6/translations"))) {
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return translator;
}

}  // namespace gui
