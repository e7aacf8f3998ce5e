// A file given on the command line (dropped on the program) is converted by its name; the
// message boxes are the real ones, answered here.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>


#include "app/gui/converter_app.hpp"
#include "app/gui/converter_window.hpp"
#include "convert/compiler.hpp"
#include "gui_test_support.hpp"
#include "kinds.hpp"

using namespace gmf::gui;
using namespace gmf::gui::test;
using gmf::Direction;

namespace {

// Converts files through ConverterApp::runBatch and checks its return code, the message text, the
// files written and the paths stored. The apps are built without a recorder, so a message is a
// real modal box that would block the test; answerWithOk has to be in place before runBatch to
// read and close it. The last two tests start the built program as a separate process and judge it
// by its exit code, output and files.
struct Answered {
  QString text;
  int buttons = 0;
};

// Accepts the first modal box through its OK button, keeping what it said.
std::unique_ptr<ModalAnswerer> answerWithOk(Answered& answered) {
  // The lambda keeps a reference, so the Answered must outlive the answerer; the tests declare it
  // first for that reason. A modal widget that is no QMessageBox is closed unread, which leaves
  // the text empty and the count at 0. The text is copied before the click, while the box is still
  // open.
  return std::make_unique<ModalAnswerer>([&answered](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) {
      modal->close();
      return;
    }
    answered.text = box->text();
    answered.buttons = int(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
}

}  // namespace

// One temporary folder serves all tests and data rows here, so files of earlier tests are still
// present; a test that needs a file absent has to remove it or use a name of its own.
class BatchTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  // gmfkit-gui itself, with settings of its own under the test's folder.
  bool runProgram(QProcess& program, const QStringList& arguments) {
    // Starting from the system's environment keeps whatever the program needs to load and run; the
    // two values added spare it a display and move its settings folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(GMFKIT_GUI_PATH), arguments);
    // False means the program did not start or did not end within 30 seconds. The exit code is
    // left to the caller.
    return program.waitForFinished(30000);
  }

 private slots:
  void initTestCase() { isolateSettings(); }
  void init() { clearSettings(); }

  void documentCompilesAndSaysSo() {
    // The marker in a folder's name does not count: only the file name is looked at.
    QVERIFY(QDir(dir_.path()).mkpath("my_txt"));
    // Both the folder and the file carry the marker: my_txt/box_txt.gmf has to become
    // my_txt/box.gmf, with the folder's name intact.
    const QString source = dir_.filePath("my_txt/box_txt.gmf");
    writeFile(source, kDocument);
    Answered answered;
    ConverterApp app;
    auto answerer = answerWithOk(answered);
    QCOMPARE(app.runBatch(source), 0);

    QCOMPARE(answered.text, "Component Compiled Successfully\n\n" + dir_.filePath("my_txt/box.gmf") + " was written.");
    QCOMPARE(answered.buttons, 1);
    gmf::NullLog quiet;
    QCOMPARE(readFile(dir_.filePath("my_txt/box.gmf")), gmf::compileDocument(kDocument, quiet, gmf::standardKinds()).output);
    QCOMPARE(gmf::gui::storedPath(Direction::Compile, "Input", {}), source);
    QCOMPARE(gmf::gui::storedPath(Direction::Compile, "Output", {}), dir_.filePath("my_txt/box.gmf"));
    QVERIFY(!familySetting("Settings/Last Used").isValid());
    QVERIFY(!app.window(Direction::Compile).isVisible());
  }

  void binaryDecompilesSilentlyAndLeavesDecompileMode() {
    QVERIFY(QDir(dir_.path()).mkpath("my_txt"));
    const QString source = dir_.filePath("my_txt/head.gmf");
    writeFile(source, kHeaderOnly);
    Answered answered;
    ConverterApp app;
    auto answerer = answerWithOk(answered);
    QCOMPARE(app.runBatch(source), 0);

    // No box is expected, but the answerer is installed all the same: an unexpected one is closed
    // and counted instead of blocking the run.
    QCOMPARE(answerer->answered, 0);
    QCOMPARE(readFile(dir_.filePath("my_txt/head_txt.gmf")), std::string("GMA\r\n*GABRIEL_ASCIIEXPORT\t3\r\n"));
    QCOMPARE(familySetting("Settings/Last Used").toString(), QStringLiteral("Decompile"));
    QCOMPARE(gmf::gui::storedPath(Direction::Decompile, "Output", {}), dir_.filePath("my_txt/head_txt.gmf"));

    ConverterApp next;
    next.start();
    QVERIFY(next.window(Direction::Decompile).isVisible());
  }

  void failuresAreShownInsteadOfSuccess_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("untouched");  // a file the failure must not create
    // Everything from the object list on is missing, so the document ends too early to compile.
    const QByteArray cut = QByteArray::fromStdString(kDocument.substr(0, kDocument.find("*OBJECT_LIST")));
    QTest::newRow("malformed document") << "bad_txt.gmf" << cut << "bad_txt.gmf:" << "bad.gmf";
    // The marker is matched with its case, so doc_TXT.gmf counts as a binary whose document would
    // be doc_TXT_txt.gmf. Its content is a document already, and the conversion is refused.
    QTest::newRow("capital marker is a binary name") << "doc_TXT.gmf" << QByteArray::fromStdString(kDocument)
                                                     << "is an ASCII GMF document" << "doc_TXT_txt.gmf";
    QTest::newRow("binary name without .gmf") << "box.bin" << QByteArray::fromStdString(kHeaderOnly)
                                              << "cannot tell the direction" << "box.bin_txt.gmf";
    // Only the first 8 bytes of a glTF binary are there, enough to be recognised but less than its
    // 12-byte header. The length is given because the literal contains zeros.
    QTest::newRow("broken glTF") << "broken.glb" << QByteArray("glTF\x02\0\0\0", 8) << "broken.glb:" << "broken.gmf";
  }
  void failuresAreShownInsteadOfSuccess() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QFETCH(QString, untouched);
    writeFile(dir_.filePath(name), content.toStdString());
    Answered answered;
    ConverterApp app;
    auto answerer = answerWithOk(answered);
    QCOMPARE(app.runBatch(dir_.filePath(name)), 1);
    QCOMPARE(answerer->answered, 1);
    QVERIFY2(answered.text.contains(expected), qPrintable(answered.text));
    QVERIFY(!QFile::exists(dir_.filePath(untouched)));
  }

  void aReplacedFileKeepsItsBackupAndTheMessageSaysSo_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("replaced");
    QTest::addColumn<QString>("expected");
    QTest::newRow("compile") << "r_txt.gmf" << "r.gmf" << "Component Compiled Successfully\n\n%1 was written.";
    QTest::newRow("decompile") << "r.gmf" << "r_txt.gmf" << "%1 was written.";
  }
  void aReplacedFileKeepsItsBackupAndTheMessageSaysSo() {
    QFETCH(QString, name);
    QFETCH(QString, replaced);
    QFETCH(QString, expected);
    writeFile(dir_.filePath(name), name.contains("_txt") ? kDocument : kHeaderOnly);
    writeFile(dir_.filePath(replaced), "edited by hand");
    // Removed first, so that the backup found below can only come from this run.
    QFile::remove(dir_.filePath(replaced + ".bak"));
    Answered answered;
    ConverterApp app;
    auto answerer = answerWithOk(answered);
    QCOMPARE(app.runBatch(dir_.filePath(name)), 0);
    QCOMPARE(answerer->answered, 1);
    QCOMPARE(answered.text, expected.arg(dir_.filePath(replaced)) + "\n\nThe file it replaced was kept as " +
                                dir_.filePath(replaced + ".bak") + ".");
    QCOMPARE(readFile(dir_.filePath(replaced + ".bak")), std::string("edited by hand"));
  }

  // A glTF goes by its first bytes, whatever its name, into NAME.gmf beside it: what the command
  // line's import makes, and the message says where, with the backup of what it replaced.
  void aGltfIsImportedByItsFirstBytes_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow(".glb") << "x.glb";
    QTest::newRow("no glTF name") << "x.model";
  }
  void aGltfIsImportedByItsFirstBytes() {
    QFETCH(QString, name);
    QVERIFY(gltfOfTheFixture(dir_.path()));
    // QFile::copy refuses to overwrite, so a file left under this name would make the copy fail.
    QFile::remove(dir_.filePath(name));
    QVERIFY(QFile::copy(dir_.filePath("ref.glb"), dir_.filePath(name)));
    writeFile(dir_.filePath("x.gmf"), "an older model");
    Answered answered;
    ConverterApp app;
    auto answerer = answerWithOk(answered);
    QCOMPARE(app.runBatch(dir_.filePath(name)), 0);
    QCOMPARE(answerer->answered, 1);
    const QString made = dir_.filePath("x.gmf");
    // Only the start of the import's report is compared; further lines may follow it.
    QVERIFY2(answered.text.startsWith("Imported into " + made + "\nreplaced " + made + " (the old one is " + made +
                                      ".bak)"),
             qPrintable(answered.text));
    QCOMPARE(readFile(made), readFile(dir_.filePath("ref.gmf")));
    QCOMPARE(readFile(made + ".bak"), std::string("an older model"));
  }

  void aRelativePathIsStoredAbsolute() {
    writeFile(dir_.filePath("rel.gmf"), kHeaderOnly);
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    ConverterApp app;
    const int code = app.runBatch("rel.gmf");
    // The old folder is restored before the first check, because a failing QCOMPARE returns at
    // once and would leave the later tests running in the wrong folder.
    QDir::setCurrent(before);
    QCOMPARE(code, 0);
    QCOMPARE(gmf::gui::storedPath(Direction::Decompile, "Input", {}), dir_.filePath("rel.gmf"));
    QCOMPARE(gmf::gui::storedPath(Direction::Decompile, "Output", {}), dir_.filePath("rel_txt.gmf"));
  }

  void helpAndVersionPrintAndExit_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");
    QTest::newRow("--help") << "--help" << "Usage: ";
    QTest::newRow("--version") << "--version" << "gmfkit " GMFKIT_VERSION;
  }
  void helpAndVersionPrintAndExit() {
    QFETCH(QString, option);
    QFETCH(QString, expected);
    QProcess program;
    QVERIFY(runProgram(program, {option}));
    QCOMPARE(program.exitCode(), 0);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(out.startsWith(expected), qPrintable(out));
    // Holds only while no earlier test has let the program store settings in this folder, so this
    // test has to stay ahead of the one that converts a file.
    QVERIFY(!QFile::exists(dir_.filePath("config")));  // nothing stored
  }

  void theProgramConvertsAnArgumentAndExits() {
    const QString source = dir_.filePath("dropped.gmf");
    writeFile(source, kHeaderOnly);
    QProcess program;
    // Nobody answers boxes in the other process: if it showed one, it would wait until the time
    // limit and runProgram would return false.
    QVERIFY(runProgram(program, {source}));
    // The exit code means something only after a normal exit, so this is checked first.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(readFile(dir_.filePath("dropped_txt.gmf")), std::string("GMA\r\n*GABRIEL_ASCIIEXPORT\t3\r\n"));
  }
};

QTEST_MAIN(BatchTest)
#include "batch_test.moc"
