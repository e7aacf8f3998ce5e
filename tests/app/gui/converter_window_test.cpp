// The converter windows driven through their controls: conversions, failures, the mode switch and
// the stored paths.
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/gui/about_box.hpp"
#include "app/gui/converter_app.hpp"
#include "app/gui/converter_window.hpp"
#include "core/compiler.hpp"
#include "core/decompiler.hpp"
#include "gui_test_support.hpp"
#include "kinds.hpp"

using namespace gmf::gui;
using namespace gmf::gui::test;
using gmf::Direction;

class ConverterWindowTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString path(const QString& name) const { return dir_.filePath(name); }

  static void convertIn(ConverterWindow& w, const QString& src, const QString& dst) {
    control<QLineEdit>(&w, "txtSource")->setText(src);
    control<QLineEdit>(&w, "txtDestination")->setText(dst);
    QTest::mouseClick(control<QPushButton>(&w, "cmdConvert"), Qt::LeftButton);
  }

 private slots:
  void initTestCase() { isolateSettings(); }
  void init() { clearSettings(); }

  void compileWritesTheCoresBytesAndLog() {
    // A reference one byte off the output, so the hidden list has a difference to show.
    gmf::LineLog expectedLog;
    const gmf::CompileResult expected = gmf::compileDocument(kDocument, expectedLog, gmf::standardKinds());
    QVERIFY(expected.ok);
    std::string reference = expected.output;
    reference[20] = char(reference[20] ^ 0x55);
    writeFile(path("reference.gmf"), reference);
    setFamilySetting(QStringLiteral("Settings/Reference"), path("reference.gmf"));
    writeFile(path("box_txt.gmf"), kDocument);

    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& w = app.window(Direction::Compile);
    QVERIFY(w.isVisible());
    convertIn(w, path("box_txt.gmf"), path("box.gmf"));

    QCOMPARE(messages.shown.size(), size_t(0));
    QCOMPARE(readFile(path("box.gmf")), expected.output);
    QCOMPARE(lines(control<QListWidget>(&w, "lstActions")), qlines(expectedLog.lines));
    auto* differences = control<QListWidget>(&w, "lstDifferences");
    QVERIFY(!differences->isVisible());
    QCOMPARE(lines(differences), QStringList{QStringLiteral("1 Differences")});

    control<QLineEdit>(&w, "txtStart")->setText(QStringLiteral("1"));
    control<QLineEdit>(&w, "txtAmount")->setText(QStringLiteral("50"));
    control<QPushButton>(&w, "cmdList")->click();
    QCOMPARE(lines(differences), qlines(gmf::listDifferences(expected.output, reference, 1, 50)));
  }

  void decompileWritesTheDocumentAndLog() {
    writeFile(path("head.gmf"), kHeaderOnly);
    RecordingMessages messages;
    ConverterApp app(&messages);
    ConverterWindow& w = app.window(Direction::Decompile);
    convertIn(w, path("head.gmf"), path("head_txt.gmf"));

    QCOMPARE(messages.shown.size(), size_t(0));
    QCOMPARE(readFile(path("head_txt.gmf")), std::string("GMA\r\n*GABRIEL_ASCIIEXPORT\t3\r\n"));
    QCOMPARE(lines(control<QListWidget>(&w, "lstActions")),
             (QStringList{"Decompiling Header:", QString(28, '-'), "Version: 3", "",
                          "*** DECOMPILATION SUCCESSFUL ***",
                          "warning: its document does not compile back (line 2: document ends early)"}));
  }

  void compiledFileDecompilesToTheSameDocument() {
    writeFile(path("box_txt.gmf"), kDocument);
    RecordingMessages messages;
    ConverterApp app(&messages);
    convertIn(app.window(Direction::Compile), path("box_txt.gmf"), path("box.gmf"));
    convertIn(app.window(Direction::Decompile), path("box.gmf"), path("again_txt.gmf"));
    QCOMPARE(messages.shown.size(), size_t(0));
    QCOMPARE(readFile(path("again_txt.gmf")), kDocument);
  }

  void failuresShowAMessageAndKeepTheDestination_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<QByteArray>("source");  // written to in.gmf unless empty
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("expected");  // in the message, after the folder
    const QByteArray cut = QByteArray::fromStdString(kDocument.substr(0, kDocument.find("\t*SCENE_LASTFRAME")));
    const QByteArray badNumber = QByteArray::fromStdString(kDocument).replace("\t100\r", "\t1e99\r");
    QTest::newRow("document ends inside the scene") << int(Direction::Compile) << cut << "out.gmf" << "in.gmf:";
    QTest::newRow("number out of range") << int(Direction::Compile) << badNumber << "out.gmf" << "in.gmf:8:";
    QTest::newRow("missing source") << int(Direction::Compile) << QByteArray() << "out.gmf" << "in.gmf";
    QTest::newRow("not a binary file") << int(Direction::Decompile) << QByteArray("GMA\r\n") << "out_txt.gmf"
                                       << "in.gmf";
    QTest::newRow("destination folder missing")
        << int(Direction::Decompile) << QByteArray::fromStdString(kHeaderOnly) << "no/such/out_txt.gmf" << "out_txt.gmf";
  }
  void failuresShowAMessageAndKeepTheDestination() {
    QFETCH(int, direction);
    QFETCH(QByteArray, source);
    QFETCH(QString, destination);
    QFETCH(QString, expected);
    if (!source.isEmpty()) writeFile(path("in.gmf"), source.toStdString());
    if (!destination.contains('/')) writeFile(path(destination), "keep");

    RecordingMessages messages;
    ConverterApp app(&messages);
    ConverterWindow& w = app.window(Direction(direction));
    app.start();
    convertIn(w, path("in.gmf"), path(destination));

    QCOMPARE(messages.shown.size(), size_t(1));
    QCOMPARE(messages.shown[0].icon, QMessageBox::Warning);
    QVERIFY2(messages.shown[0].text.contains(expected), qPrintable(messages.shown[0].text));
    QCOMPARE(readFile(path(destination)), destination.contains('/') ? "<missing>" : "keep");
    // Ready for the next conversion.
    QVERIFY(control<QPushButton>(&w, "cmdConvert")->isEnabled());
    QVERIFY(control<QLineEdit>(&w, "txtSource")->isEnabled());
  }

  void malformedDocumentKeepsTheLogSoFar() {
    writeFile(path("in_txt.gmf"), kDocument.substr(0, kDocument.find("*MATERIAL_LIST")));
    RecordingMessages messages;
    ConverterApp app(&messages);
    ConverterWindow& w = app.window(Direction::Compile);
    convertIn(w, path("in_txt.gmf"), path("never.gmf"));
    QCOMPARE(messages.shown.size(), size_t(1));
    QVERIFY2(messages.shown[0].text.contains(path("in_txt.gmf") + ':'), qPrintable(messages.shown[0].text));
    const QStringList log = lines(control<QListWidget>(&w, "lstActions"));
    QVERIFY(log.contains("Name: arena"));
    QVERIFY(!log.contains("Compiled successfully"));
    QVERIFY(!QFile::exists(path("never.gmf")));
  }

  void modeSwitchShowsTheOtherWindowWithItsOwnPaths() {
    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& compiler = app.window(Direction::Compile);
    ConverterWindow& decompiler = app.window(Direction::Decompile);
    QVERIFY(compiler.isVisible() && !decompiler.isVisible());
    QVERIFY(control<QRadioButton>(&compiler, "cmdOption0")->isChecked());
    writeFile(path("box_txt.gmf"), kDocument);
    convertIn(compiler, path("box_txt.gmf"), path("box.gmf"));
    const QStringList compilerLog = lines(control<QListWidget>(&compiler, "lstActions"));

    // Clicking a window's own mode does nothing.
    QTest::mouseClick(control<QRadioButton>(&compiler, "cmdOption0"), Qt::LeftButton);
    QVERIFY(compiler.isVisible() && !decompiler.isVisible());
    QVERIFY(!familySetting("Settings/Last Used").isValid());

    compiler.move(140, 90);
    const QPoint at = compiler.pos();
    QTest::mouseClick(control<QRadioButton>(&compiler, "cmdOption1"), Qt::LeftButton);
    QVERIFY(decompiler.isVisible() && !compiler.isVisible());
    QCOMPARE(decompiler.pos(), at);
    QCOMPARE(familySetting("Settings/Last Used").toString(), QStringLiteral("Decompile"));
    QVERIFY(control<QRadioButton>(&compiler, "cmdOption0")->isChecked());
    QVERIFY(control<QRadioButton>(&decompiler, "cmdOption1")->isChecked());
    QCOMPARE(control<QLineEdit>(&decompiler, "txtSource")->text(), "C:\\Robot Arena 2\\Arenas\\dummy\\dummy.gmf");
    QCOMPARE(control<QLineEdit>(&decompiler, "txtDestination")->text(),
             "C:\\Robot Arena 2\\Arenas\\dummy\\dummy_txt.gmf");
    QCOMPARE(control<QPushButton>(&decompiler, "cmdConvert")->text(), QStringLiteral("Decompile"));

    QTest::mouseClick(control<QRadioButton>(&decompiler, "cmdOption0"), Qt::LeftButton);
    QVERIFY(compiler.isVisible() && !decompiler.isVisible());
    QCOMPARE(familySetting("Settings/Last Used").toString(), QStringLiteral("Compile"));
    QCOMPARE(control<QLineEdit>(&compiler, "txtSource")->text(), path("box_txt.gmf"));
    QCOMPARE(lines(control<QListWidget>(&compiler, "lstActions")), compilerLog);
    QVERIFY(control<QRadioButton>(&decompiler, "cmdOption1")->isChecked());
  }

  void pathsAreStoredOnChangeAndRestoredAtTheNextStart() {
    {
      RecordingMessages messages;
      ConverterApp app(&messages);
      app.start();
      ConverterWindow& compiler = app.window(Direction::Compile);
      QCOMPARE(control<QLineEdit>(&compiler, "txtSource")->text(), "C:\\Robot Arena 2\\Arenas\\dummy\\dummy_txt.gmf");
      QCOMPARE(control<QLineEdit>(&compiler, "txtDestination")->text(), "C:\\Robot Arena 2\\Arenas\\dummy\\dummy.gmf");
      QVERIFY(storedKeys(Direction::Compile).isEmpty());
      QVERIFY(storedKeys(Direction::Decompile).isEmpty());

      auto* source = control<QLineEdit>(&compiler, "txtSource");
      source->clear();
      QTest::keyClicks(source, "D:\\x\\a_txt.gmf");
      QCOMPARE(storedKeys(Direction::Compile), QStringList{"Files/Input"});
      QTest::mouseClick(control<QRadioButton>(&compiler, "cmdOption1"), Qt::LeftButton);
      control<QLineEdit>(&app.window(Direction::Decompile), "txtDestination")->setText("D:\\y\\b_txt.gmf");
    }
    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& decompiler = app.window(Direction::Decompile);
    QVERIFY(decompiler.isVisible() && !app.window(Direction::Compile).isVisible());
    QCOMPARE(control<QLineEdit>(&app.window(Direction::Compile), "txtSource")->text(), "D:\\x\\a_txt.gmf");
    QCOMPARE(control<QLineEdit>(&decompiler, "txtDestination")->text(), "D:\\y\\b_txt.gmf");
    QCOMPARE(control<QLineEdit>(&decompiler, "txtSource")->text(), "C:\\Robot Arena 2\\Arenas\\dummy\\dummy.gmf");
    QCOMPARE(storedKeys(Direction::Decompile), QStringList{"Files/Output"});
  }

  void closingTheVisibleWindowEndsTheProgram() {
    RecordingMessages messages;
    ConverterApp app(&messages);
    QSignalSpy finished(&app, &ConverterApp::finished);
    app.start();
    QTest::mouseClick(control<QRadioButton>(&app.window(Direction::Compile), "cmdOption1"), Qt::LeftButton);
    app.window(Direction::Decompile).close();
    QCOMPARE(finished.count(), 1);
  }

  void screenshots() {
    // Renders the windows for the README when asked to: GMFKIT_SCREENSHOTS=<folder> (the README's
    // pictures were taken with QT_SCALE_FACTOR=2).
    const QString folder = qEnvironmentVariable("GMFKIT_SCREENSHOTS");
    if (folder.isEmpty()) QSKIP("GMFKIT_SCREENSHOTS is not set");
    writeFile(path("box_txt.gmf"), kDocument);
    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& compiler = app.window(Direction::Compile);
    convertIn(compiler, path("box_txt.gmf"), QDir::toNativeSeparators(path("box.gmf")));
    control<QLineEdit>(&compiler, "txtSource")->setText("C:\\Robot Arena 2\\Arenas\\box\\box_txt.gmf");
    control<QLineEdit>(&compiler, "txtDestination")->setText("C:\\Robot Arena 2\\Arenas\\box\\box.gmf");
    QVERIFY(compiler.grab().save(folder + "/gmfkit-gui-compile.png"));
    ConverterWindow& decompiler = app.window(Direction::Decompile);
    writeFile(path("head.gmf"), kHeaderOnly);
    convertIn(decompiler, path("box.gmf"), path("box_again_txt.gmf"));
    control<QLineEdit>(&decompiler, "txtSource")->setText("C:\\Robot Arena 2\\Arenas\\box\\box.gmf");
    control<QLineEdit>(&decompiler, "txtDestination")->setText("C:\\Robot Arena 2\\Arenas\\box\\box_txt.gmf");
    decompiler.show();
    QVERIFY(decompiler.grab().save(folder + "/gmfkit-gui-decompile.png"));
    AboutBox about(&decompiler);
    about.show();
    QVERIFY(about.grab().save(folder + "/gmfkit-gui-about.png"));
  }
};

QTEST_MAIN(ConverterWindowTest)
#include "converter_window_test.moc"
