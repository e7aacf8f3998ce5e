// The browse buttons: the dialog they open (title, filter, folder) and what its answer does.
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/gui/converter_app.hpp"
#include "app/gui/converter_window.hpp"
#include "app/gui/file_common_dialog.hpp"
#include "gui_test_support.hpp"

using namespace gmf::gui;
using namespace gmf::gui::test;
using gmf::Direction;

class FileCommonDialogTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void initTestCase() { isolateSettings(); }
  void init() { clearSettings(); }

  void initialDirectory_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folder");
    QTest::newRow("file in a folder") << "C:\\a\\b.gmf" << "C:\\a\\";
    QTest::newRow("folder alone") << "C:\\a\\" << "C:\\a\\";
    QTest::newRow("no separator") << "box.gmf" << "";
    QTest::newRow("empty") << "" << "";
#ifndef Q_OS_WIN
    QTest::newRow("slashes") << "/home/u/box.gmf" << "/home/u/";
    QTest::newRow("mixed, last one counts") << "C:\\a/b\\c.gmf" << "C:\\a/b\\";
#endif
  }
  void initialDirectory() {
    QFETCH(QString, text);
    QFETCH(QString, folder);
    QCOMPARE(initialDirectoryFor(text), folder);
  }

  void filterPairsBecomeNameFilters() {
    FileCommonDialog dialog;
    dialog.setFilter("Robot Arena Gabriel Binary GMF file|*.GMF|Every file|*.*");
#ifdef Q_OS_WIN
    const QStringList expected{"Robot Arena Gabriel Binary GMF file (*.GMF)", "Every file (*.*)"};
#else
    const QStringList expected{"Robot Arena Gabriel Binary GMF file (*.GMF *.gmf)", "Every file (*.*)"};
#endif
    QCOMPARE(dialog.nameFilters(), expected);
  }

  void browseButtonsFillTheFieldOrLeaveIt_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("accept");
    const QString ascii = "Robot Arena Gabriel Ascii GMF file", binary = "Robot Arena Gabriel Binary GMF file";
    const QString open = "Select the source GMF file", save = "Select the destination GMF file";
    for (bool accept : {true, false}) {
      const char* how = accept ? "chosen" : "cancelled";
      QTest::addRow("compiler source %s", how) << int(Direction::Compile) << "cmdSource" << "txtSource" << open << ascii << accept;
      QTest::addRow("compiler destination %s", how) << int(Direction::Compile) << "cmdDest" << "txtDestination" << save << binary << accept;
      QTest::addRow("decompiler source %s", how) << int(Direction::Decompile) << "cmdSource" << "txtSource" << open << binary << accept;
      QTest::addRow("decompiler destination %s", how) << int(Direction::Decompile) << "cmdDest" << "txtDestination" << save << ascii << accept;
    }
  }
  void browseButtonsFillTheFieldOrLeaveIt() {
    QFETCH(int, direction);
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, title);
    QFETCH(QString, filter);
    QFETCH(bool, accept);
    // A long name, to see it come back whole. A source exists; a destination is new (an existing
    // one would make the dialog ask before replacing it).
    const bool open = button == "cmdSource";
    const QString chosen = dir_.filePath(QString(200, open ? 's' : 'd') + "_txt.gmf");
    if (open) writeFile(chosen, kDocument);

    RecordingMessages messages;
    ConverterApp app(&messages);
    ConverterWindow& w = app.window(Direction(direction));
    w.show();
    auto* text = control<QLineEdit>(&w, field.toLatin1().constData());
    const QString before = dir_.filePath("start.gmf");
    text->setText(before);

    QString seenTitle, seenFolder;
    QStringList seenFilters;
    ModalAnswerer answerer([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (!dialog) return modal->close(), void();
      seenTitle = dialog->windowTitle();
      seenFolder = dialog->directory().absolutePath();
      seenFilters = dialog->nameFilters();
      if (!accept) return dialog->reject();
      // Typed into the name field, as a user would.
      control<QLineEdit>(dialog, "fileNameEdit")->setText(chosen);
      static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(control<QPushButton>(&w, button.toLatin1().constData()), Qt::LeftButton);

    QCOMPARE(answerer.answered, 1);
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenFolder, QDir(dir_.path()).absolutePath());
    QVERIFY2(seenFilters.value(0).startsWith(filter + " (*.GMF"), qPrintable(seenFilters.join(';')));
    QCOMPARE(text->text(), accept ? QDir::toNativeSeparators(chosen) : before);
    QCOMPARE(gmf::gui::storedPath(Direction(direction), field == "txtSource" ? "Input" : "Output", {}), text->text());
  }
};

QTEST_MAIN(FileCommonDialogTest)
#include "file_common_dialog_test.moc"
