// gmfkit-gui: the two converter windows, or, given one file, its conversion by name.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>

#include "app/gui/converter_app.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("gmfkit"));
  QApplication::setApplicationDisplayName(QStringLiteral("gmfkit"));
  QApplication::setApplicationVersion(QStringLiteral(GMFKIT_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("gmfkit-gui"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/gmfkit/gmfkit.png")));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Converts Robot Arena 2 GMF files between the binary file and the ASCII document.\n"
      "Without a file: the converter window. With one: converts it by its name (NAME_txt.gmf is\n"
      "compiled to NAME.gmf, NAME.gmf decompiled to NAME_txt.gmf; a glTF, known by its first bytes, imported\n"
      "into NAME.gmf) and exits."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The file to convert by its name."),
                               QStringLiteral("[file]"));
  parser.process(app);  // --help and --version print and exit here; an unknown option is an error
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    // Started from a file manager there is no terminal: the message goes to a box as well.
    const QString why = QStringLiteral("gmfkit-gui converts one file at a time; it was given %1. Drop them on its "
                                       "window, or use the command line gmfkit, to convert several.")
                            .arg(files.size());
    std::fprintf(stderr, "%s\n", qPrintable(why));
    QMessageBox::warning(nullptr, QStringLiteral("gmfkit"), why);
    return 2;
  }

  gmf::gui::ConverterApp shell;
  if (!files.isEmpty()) return shell.runBatch(files.front());

  QObject::connect(&shell, &gmf::gui::ConverterApp::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  shell.start();
  return QApplication::exec();
}
