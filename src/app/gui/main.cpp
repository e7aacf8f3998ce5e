// gmfkit-gui: the two converter windows, or, given one file, its conversion by name.
#include <QApplication>
#include <QIcon>

#include "app/gui/converter_app.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("gmfkit"));
  QApplication::setApplicationVersion(QStringLiteral(GMFKIT_VERSION));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/gmfkit/gmfkit.png")));

  gmf::gui::ConverterApp shell;
  const QStringList arguments = QApplication::arguments().mid(1);
  if (!arguments.isEmpty()) return shell.runBatch(arguments);

  QObject::connect(&shell, &gmf::gui::ConverterApp::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  shell.start();
  return QApplication::exec();
}
