// The browse buttons: the dialog they open (title, filter, folder) and what its answer does.
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/gui/converter_app.hpp"
#include "app/gui/converter_window.hpp"
#include "app/gui/file_common_dialog.hpp"
#include "app/gui/settings.hpp"
#include "gui_test_support.hpp"

using namespace gmf::gui;
using namespace gmf::gui::test;
using gmf::Direction;

// Opens the browse dialogs by clicking the real buttons and inspects them while they are up. A
// ModalAnswerer callback copies out the folder, name, title and filters, then accepts or rejects
// the dialog; the click returns after that, and the copies are compared with the data row.
// Settings are cleared before each row, but the temporary folder is shared by all of them.
class FileCommonDialogTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void initTestCase() { isolateSettings(); }
  void init() { clearSettings(); }

  // The filter text alternates label and pattern, so four parts make two entries: "All files" and
  // "*" become "All files (*)".
  void filterPairsBecomeNameFilters() {
    FileCommonDialog dialog;
    dialog.setFilter("GMF documents|*_txt.gmf|All files|*");
    QCOMPARE(dialog.nameFilters(), (QStringList{"GMF documents (*_txt.gmf)", "All files (*)"}));
  }

  // Where a browse dialog opens: the field's folder, for the destination else the source's, else the
  // folder a dialog last returned from, else home; never a path of another system.
  void dialogsOpenInAFolderThatIsThere_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("folder");  // "home", or relative to the test's folder
    QTest::addColumn<QString>("name");    // the file name the dialog offers
    QTest::newRow("source's folder") << "cmdSource" << "a/box_txt.gmf" << "" << "" << "a" << "box_txt.gmf";
    QTest::newRow("destination's own folder") << "cmdDest" << "a/box_txt.gmf" << "b/box.gmf" << "" << "b" << "box.gmf";
    // The folder comes from the source but the offered name still comes from the destination, so
    // the two are chosen separately.
    QTest::newRow("destination in a missing folder: the source's")
        << "cmdDest" << "a/box_txt.gmf" << "gone/box.gmf" << "" << "a" << "box.gmf";
    QTest::newRow("nothing typed: the last folder") << "cmdSource" << "" << "" << "b" << "b" << "";
    // On a system without drive letters this path leads nowhere, so neither its folder nor its
    // file name may be offered.
    QTest::newRow("a Windows path here: home") << "cmdSource" << "C:\\Robot Arena 2\\Arenas\\dummy\\dummy_txt.gmf"
                                               << "" << "" << "home" << "";
  }
  void dialogsOpenInAFolderThatIsThere() {
    QFETCH(QString, button);
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(QString, last);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    // mkpath also succeeds when the folder exists, so repeated rows are fine. The folder gone is
    // deliberately not made.
    QDir(dir_.path()).mkpath("a");
    QDir(dir_.path()).mkpath("b");
    // Empty and backslash paths pass through unchanged. Joined to the test's folder, an empty one
    // would become that folder and no longer mean "nothing typed".
    auto inDir = [&](const QString& p) { return p.isEmpty() || p.contains('\\') ? p : dir_.filePath(p); };
    if (!last.isEmpty()) storeLastFolder(inDir(last));
    RecordingMessages messages;
    ConverterApp app(&messages);
    ConverterWindow& w = app.window(Direction::Compile);
    w.show();
    w.setPaths(inDir(source), inDir(destination));

    QString seenFolder, seenName;
    ModalAnswerer answerer([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      // Any other modal widget is closed so the test cannot hang; the empty results then fail the
      // comparisons. The comma with void() makes the expression fit a callback that returns
      // nothing.
      if (!dialog) return modal->close(), void();
      seenFolder = dialog->directory().absolutePath();
      // This is the object name inside Qt's own dialog, so the lookup depends on the native dialog
      // not being used.
      seenName = control<QLineEdit>(dialog, "fileNameEdit")->text();
      dialog->reject();
    });
    QTest::mouseClick(control<QPushButton>(&w, button.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(answerer.answered, 1);
    // "home" is a marker for the home folder; other values are names inside the test's folder.
    QCOMPARE(seenFolder, folder == "home" ? QDir::homePath() : QDir(dir_.filePath(folder)).absolutePath());
    QCOMPARE(seenName, name);
  }

  void browseButtonsFillTheFieldOrLeaveIt_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("accept");
    const QString ascii = "GMF documents (*_txt.gmf)", binary = "GMF binaries (*.gmf)";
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
    // 200 letters and "_txt.gmf" make 208 characters, within the usual limit of 255 for a file
    // name. The different letters keep a source written by one row from being an existing
    // destination in another.
    const QString chosen = dir_.filePath(QString(200, open ? 's' : 'd') + "_txt.gmf");
    if (open) writeFile(chosen, kDocument);

    RecordingMessages messages;
    ConverterApp app(&messages);
    ConverterWindow& w = app.window(Direction(direction));
    w.show();
    auto* text = control<QLineEdit>(&w, field.toLatin1().constData());
    // Must come before the destination is set below, since a new source can fill in that field.
    if (field == "txtDestination") control<QLineEdit>(&w, "txtSource")->setText(dir_.filePath("src_txt.gmf"));
    // The file itself is not created; its folder is what decides where the dialog opens.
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
      // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
      // file dialog's own version still runs, with its checks on the typed name.
      static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(control<QPushButton>(&w, button.toLatin1().constData()), Qt::LeftButton);

    QCOMPARE(answerer.answered, 1);
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenFolder, QDir(dir_.path()).absolutePath());
    QCOMPARE(seenFilters, (QStringList{filter, "All files (*)"}));
    // Cancelling must leave the field exactly as it was.
    QCOMPARE(text->text(), accept ? QDir::toNativeSeparators(chosen) : before);
    if (accept) QCOMPARE(gmf::gui::lastFolder(), QDir(dir_.path()).absolutePath());
    // Holds for cancelled rows too: the starting path was stored when it was set, and a cancelled
    // dialog must not disturb it.
    QCOMPARE(gmf::gui::storedPath(Direction(direction), field == "txtSource" ? "Input" : "Output", {}), text->text());
  }
};

QTEST_MAIN(FileCommonDialogTest)
#include "file_common_dialog_test.moc"
