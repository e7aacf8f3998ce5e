// The converter windows driven through their controls: conversions, failures, the mode switch and
// the stored paths.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>


#include "app/gui/converter_app.hpp"
#include "app/gui/converter_window.hpp"
#include "app/gui/text.hpp"
#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "gui_test_support.hpp"
#include "kinds.hpp"

using namespace gmf::gui;
using namespace gmf::gui::test;
using gmf::Direction;

// Sets paths and clicks buttons in the converter windows as a user would, then checks the files,
// the log list, the messages, the focus and the stored settings. ConverterApp owns one window for
// each direction; the tests fetch them with window() and find controls by object name. A
// RecordingMessages takes the place of the message boxes and is declared before the app that
// points to it. The settings are cleared before each test and data row, but the temporary folder
// is shared by all of them, so tests that depend on a file being absent remove it first.
class ConverterWindowTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString path(const QString& name) const { return dir_.filePath(name); }

  // The source has to be set first: as long as the destination follows it, setting the source
  // rewrites the destination. The text set second is the one that stays.
  static void convertIn(ConverterWindow& w, const QString& src, const QString& dst) {
    control<QLineEdit>(&w, "txtSource")->setText(src);
    control<QLineEdit>(&w, "txtDestination")->setText(dst);
    QTest::mouseClick(control<QPushButton>(&w, "cmdConvert"), Qt::LeftButton);
  }

 private slots:
  void initTestCase() { isolateSettings(); }
  void init() { clearSettings(); }

  // A glTF dropped on the window is imported into NAME.gmf beside it; one whose NAME.gmf another
  // dropped file makes too is refused, and that other file with it.
  void aDroppedGltfIsImported() {
    QVERIFY(QDir(dir_.path()).mkpath("drop"));
    // Hides the member of the same name, so that every path in this test lies in the drop folder,
    // away from the other tests' files.
    const auto path = [this](const QString& name) { return dir_.filePath("drop/" + name); };
    QVERIFY(gltfOfTheFixture(dir_.filePath("drop")));
    for (const char* name : {"lone.glb", "twin.glb"}) QVERIFY(QFile::copy(path("ref.glb"), path(name)));
    // Compiling this document would write twin.gmf, the same file that importing twin.glb makes.
    // Neither may win silently, so both are refused.
    writeFile(path("twin_txt.gmf"), kDocument);
    RecordingMessages messages;
    ConverterApp app(&messages);
    ConverterWindow& w = app.window(Direction::Compile);
    // Calls the conversion behind a drop directly, without drag events.
    w.convertDropped({gmf::gui::toPath(path("lone.glb")), gmf::gui::toPath(path("twin.glb")),
                      gmf::gui::toPath(path("twin_txt.gmf"))});
    const QStringList log = lines(control<QListWidget>(&w, "lstActions"));
    QVERIFY2(log.contains(path("lone.glb") + ": imported to lone.gmf"), qPrintable(log.join('\n')));
    QVERIFY2(log.contains(path("twin.glb") + ": " + path("twin_txt.gmf") + " is " + path("twin.gmf") +
                          " or makes it too; drop one of them"),
             qPrintable(log.join('\n')));
    // lone.glb is the one converted; twin.glb and twin_txt.gmf are the two failures.
    QCOMPARE(log.last(), QStringLiteral("1 converted, 0 kept, 2 failed"));
    QCOMPARE(readFile(path("lone.gmf")), readFile(path("ref.gmf")));
    QVERIFY(!QFile::exists(path("twin.gmf")));
  }

  void compileWritesTheCoresBytesAndLog() {
    // A reference one byte off the output, so the hidden list has a difference to show.
    gmf::LineLog expectedLog;
    // Compiled directly to have the expected bytes and log lines. The window must show and write
    // exactly these.
    const gmf::CompileResult expected = gmf::compileDocument(kDocument, expectedLog, gmf::standardKinds());
    QVERIFY(expected.ok);
    std::string reference = expected.output;
    // XOR with a mask that is not zero always changes the byte, so the reference differs from the
    // output in this one place and the count below has to be 1.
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
    // The list is filled although it is hidden; its items are read straight from the widget.
    QVERIFY(!differences->isVisible());
    QCOMPARE(lines(differences), QStringList{QStringLiteral("1 Differences")});

    control<QLineEdit>(&w, "txtStart")->setText(QStringLiteral("1"));
    control<QLineEdit>(&w, "txtAmount")->setText(QStringLiteral("50"));
    // click() needs the button to be enabled but not visible, which suits controls that belong to
    // a hidden list.
    control<QPushButton>(&w, "cmdList")->click();
    // The two fields are the last arguments of listDifferences: start at 1 and list at most 50.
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
    // The document goes to a new name, so the original is not replaced and no question comes up.
    // Its text has to match kDocument byte for byte.
    convertIn(app.window(Direction::Decompile), path("box.gmf"), path("again_txt.gmf"));
    QCOMPARE(messages.shown.size(), size_t(0));
    QCOMPARE(readFile(path("again_txt.gmf")), kDocument);
  }

  void failuresShowAMessageAndKeepTheDestination_data() {
    // The direction travels through the table as an int and is cast back when the window is
    // fetched.
    QTest::addColumn<int>("direction");
    QTest::addColumn<QByteArray>("source");  // written to in.gmf unless empty
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("expected");  // in the message, after the folder
    QTest::addColumn<QString>("fault");     // the field that has the focus afterwards
    const QByteArray cut = QByteArray::fromStdString(kDocument.substr(0, kDocument.find("\t*SCENE_LASTFRAME")));
    // A valid document except for one value: 1e99 is far beyond the range of a 32-bit number. The
    // 8 in the expected message is the line on which the compiler meets it.
    const QByteArray badNumber = QByteArray::fromStdString(kDocument).replace("\t100\r", "\t1e99\r");
    QTest::newRow("document ends inside the scene") << int(Direction::Compile) << cut << "out.gmf" << "in.gmf:"
                                                  << "txtSource";
    QTest::newRow("number out of range") << int(Direction::Compile) << badNumber << "out.gmf" << "in.gmf:8:"
                                         << "txtSource";
    // Empty content means that in.gmf is not written at all, so the source is missing.
    QTest::newRow("missing source") << int(Direction::Compile) << QByteArray() << "out.gmf" << "in.gmf"
                                    << "txtSource";
    QTest::newRow("not a binary file") << int(Direction::Decompile) << QByteArray("GMA\r\n") << "out_txt.gmf"
                                       << "in.gmf" << "txtSource";
    // The source is good and the fault lies in the destination, so the focus has to go there
    // instead of to the source field.
    QTest::newRow("destination folder missing")
        << int(Direction::Decompile) << QByteArray::fromStdString(kHeaderOnly) << "no/such/out_txt.gmf" << "out_txt.gmf"
        << "txtDestination";
    QTest::newRow("destination is a folder")
        << int(Direction::Compile) << QByteArray::fromStdString(kDocument) << "sub/" << "sub" << "txtDestination";
  }
  void failuresShowAMessageAndKeepTheDestination() {
    QFETCH(int, direction);
    QFETCH(QByteArray, source);
    QFETCH(QString, destination);
    QFETCH(QString, expected);
    QFETCH(QString, fault);
    // The folder is shared by the rows, so what an earlier row left behind is removed before this
    // row's files are laid out.
    QDir(path("sub")).removeRecursively();
    QFile::remove(path("in.gmf"));
    if (!source.isEmpty()) writeFile(path("in.gmf"), source.toStdString());
    // A plain file name gets old content to be preserved. A name with a slash stands for a missing
    // folder or for a folder itself, where no file can be prepared.
    if (!destination.contains('/')) writeFile(path(destination), "keep");
    if (destination == "sub/") QVERIFY(QDir(dir_.path()).mkdir("sub"));

    RecordingMessages messages;
    ConverterApp app(&messages);
    ConverterWindow& w = app.window(Direction(direction));
    w.show();
    // A widget can hold the application's focus only in an active window; without this the focus
    // check at the end would have nothing to compare.
    QApplication::setActiveWindow(&w);
    convertIn(w, path("in.gmf"), path(destination));

    QCOMPARE(messages.shown.size(), size_t(1));
    QCOMPARE(messages.shown[0].icon, QMessageBox::Warning);
    QVERIFY2(messages.shown[0].text.contains(expected), qPrintable(messages.shown[0].text));
    // The folder row is left out, as a folder cannot be read as a file. The nested destination
    // must still be missing, and the others must still say "keep".
    if (destination != "sub/")
      QCOMPARE(readFile(path(destination)), destination.contains('/') ? "<missing>" : "keep");
    // A backup belongs to a replacement that took place; a failed conversion must not leave one.
    QVERIFY(!QFile::exists(path(destination) + ".bak"));
    QCOMPARE(QApplication::focusWidget(), control<QLineEdit>(&w, fault.toLatin1().constData()));
    // Ready for the next conversion.
    QVERIFY(control<QPushButton>(&w, "cmdConvert")->isEnabled());
    QVERIFY(control<QLineEdit>(&w, "txtSource")->isEnabled());
  }

  void malformedDocumentKeepsTheLogSoFar() {
    // Cut off before the material list: the scene is complete and gets logged, then the document
    // ends too soon. The log must therefore contain the scene's name but no success line.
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
    // Kept for the end of the test, where the log must be unchanged after switching away and back.
    const QStringList compilerLog = lines(control<QListWidget>(&compiler, "lstActions"));

    // Clicking a window's own mode does nothing.
    QTest::mouseClick(control<QRadioButton>(&compiler, "cmdOption0"), Qt::LeftButton);
    QVERIFY(compiler.isVisible() && !decompiler.isVisible());
    // Clicking the mode that is already active must not store it either.
    QVERIFY(!familySetting("Settings/Last Used").isValid());

    // Moved to a position of its own, so that finding the other window there shows that the
    // position was handed over.
    compiler.move(140, 90);
    const QPoint at = compiler.pos();
    QTest::mouseClick(control<QRadioButton>(&compiler, "cmdOption1"), Qt::LeftButton);
    QVERIFY(decompiler.isVisible() && !compiler.isVisible());
    QCOMPARE(decompiler.pos(), at);
    QCOMPARE(familySetting("Settings/Last Used").toString(), QStringLiteral("Decompile"));
    // The click checked the other option in this window. It has to be set back to the window's own
    // mode, or the window would show the wrong one when it returns.
    QVERIFY(control<QRadioButton>(&compiler, "cmdOption0")->isChecked());
    QVERIFY(control<QRadioButton>(&decompiler, "cmdOption1")->isChecked());
    QCOMPARE(decompiler.size(), compiler.size());
    // Paths belong to a direction. The other window starts empty instead of taking over what was
    // typed here.
    QCOMPARE(control<QLineEdit>(&decompiler, "txtSource")->text(), QString());
    QCOMPARE(control<QLineEdit>(&decompiler, "txtDestination")->text(), QString());
    QCOMPARE(control<QPushButton>(&decompiler, "cmdConvert")->text(), QStringLiteral("De&compile"));

    QTest::mouseClick(control<QRadioButton>(&decompiler, "cmdOption0"), Qt::LeftButton);
    QVERIFY(compiler.isVisible() && !decompiler.isVisible());
    QCOMPARE(familySetting("Settings/Last Used").toString(), QStringLiteral("Compile"));
    // The first window was hidden, not rebuilt, so its fields and log are still there.
    QCOMPARE(control<QLineEdit>(&compiler, "txtSource")->text(), path("box_txt.gmf"));
    QCOMPARE(lines(control<QListWidget>(&compiler, "lstActions")), compilerLog);
    QVERIFY(control<QRadioButton>(&decompiler, "cmdOption1")->isChecked());
  }

  void pathsAreStoredOnChangeAndRestoredAtTheNextStart() {
    {
      // The inner scope ends the first app before the second is created, so whatever the second
      // one shows must have come from the stored settings.
      RecordingMessages messages;
      ConverterApp app(&messages);
      app.start();
      ConverterWindow& compiler = app.window(Direction::Compile);
      // No game folder here: nothing is offered that cannot exist.
      QCOMPARE(control<QLineEdit>(&compiler, "txtSource")->text(), QString());
      QCOMPARE(control<QLineEdit>(&compiler, "txtDestination")->text(), QString());
      QVERIFY(storedKeys(Direction::Compile).isEmpty());
      QVERIFY(storedKeys(Direction::Decompile).isEmpty());

      auto* source = control<QLineEdit>(&compiler, "txtSource");
      source->clear();
      // Typed key by key, as a user would. The destination follows to /x/a.gmf, which is why both
      // keys are stored although only one field was touched.
      QTest::keyClicks(source, "/x/a_txt.gmf");
      QCOMPARE(storedKeys(Direction::Compile), (QStringList{"Files/Input", "Files/Output"}));
      QTest::mouseClick(control<QRadioButton>(&compiler, "cmdOption1"), Qt::LeftButton);
        // Only the destination is filled here. The source stays empty and must not appear among
        // the stored keys at the end.
        control<QLineEdit>(&app.window(Direction::Decompile), "txtDestination")->setText("/y/b_txt.gmf");
      app.window(Direction::Decompile).resize(700, 430);
      app.window(Direction::Decompile).close();
    }
    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& decompiler = app.window(Direction::Decompile);
    QVERIFY(decompiler.isVisible() && !app.window(Direction::Compile).isVisible());
    QCOMPARE(control<QLineEdit>(&app.window(Direction::Compile), "txtSource")->text(), "/x/a_txt.gmf");
    // Never typed: this is the name that followed the source in the first run, stored and read
    // back.
    QCOMPARE(control<QLineEdit>(&app.window(Direction::Compile), "txtDestination")->text(), "/x/a.gmf");
    QCOMPARE(control<QLineEdit>(&decompiler, "txtDestination")->text(), "/y/b_txt.gmf");
    QCOMPARE(control<QLineEdit>(&decompiler, "txtSource")->text(), QString());
    QCOMPARE(decompiler.size(), QSize(700, 430));
    // A field that was never filled leaves no key, so the restored window has not written an empty
    // source.
    QCOMPARE(storedKeys(Direction::Decompile), QStringList{"Files/Output"});
  }

  void closingTheVisibleWindowEndsTheProgram() {
    RecordingMessages messages;
    ConverterApp app(&messages);
    // Connected before the windows open, so the count includes a signal sent too early. Switching
    // hides the compile window, and that must not count as the end; only closing the visible
    // window does.
    QSignalSpy finished(&app, &ConverterApp::finished);
    app.start();
    QTest::mouseClick(control<QRadioButton>(&app.window(Direction::Compile), "cmdOption1"), Qt::LeftButton);
    app.window(Direction::Decompile).close();
    QCOMPARE(finished.count(), 1);
  }
  void theWindowStretchesAndItsFieldsGrow() {
    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& w = app.window(Direction::Compile);
    auto* source = control<QLineEdit>(&w, "txtSource");
    const int narrow = source->width();
    w.resize(w.width() + 300, w.height() + 200);
    // Resizing takes effect through events, so the width is polled. All of the 300 pixels added to
    // the window have to reach the field.
    QTRY_COMPARE(source->width(), narrow + 300);
    // A window of fixed size would report its own width here; this shows that it may be enlarged
    // freely.
    QVERIFY(w.maximumSize().width() > 4000);
    source->setText(path("a long folder name/box_txt.gmf"));
    // A long path may not fit in the field, and the tool tip then shows the whole of it.
    QCOMPARE(source->toolTip(), source->text());
  }

  void withoutOpenGlThePaneSaysSoAndTheWindowWorks() {
#ifndef GMFKIT_3D_VIEW
    QSKIP("built without the 3-D view");
#else
    // The offscreen platform has no OpenGL for Qt Quick.
    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& w = app.window(Direction::Compile);
    // The label takes the place of the picture and the option that acts on it is disabled, while
    // the conversion below has to work as usual.
    QVERIFY(control<QLabel>(&w, "lblModel")->text().startsWith("The 3-D view needs OpenGL"));
    QVERIFY(!control<QCheckBox>(&w, "chkProxies")->isEnabled());
    writeFile(path("pane_txt.gmf"), kDocument);
    convertIn(w, path("pane_txt.gmf"), path("pane.gmf"));
    QVERIFY(messages.shown.empty());
    QVERIFY(QFile::exists(path("pane.gmf")));
#endif
  }

  void keysMoveFocusAndRunTheButtons_data() {
    QTest::addColumn<QKeyCombination>("keys");
    QTest::addColumn<QString>("focus");  // the control with the focus after the keys, if any
    QTest::addColumn<QString>("modal");  // the object name of the modal box the keys open, if any
    QTest::newRow("Alt+D") << QKeyCombination(Qt::AltModifier, Qt::Key_D) << "txtDestination" << "";
    QTest::newRow("Alt+S") << QKeyCombination(Qt::AltModifier, Qt::Key_S) << "txtSource" << "";
    QTest::newRow("Alt+L") << QKeyCombination(Qt::AltModifier, Qt::Key_L) << "lstActions" << "";
    QTest::newRow("Alt+A") << QKeyCombination(Qt::AltModifier, Qt::Key_A) << "" << "frmAbout";
    QTest::newRow("F1") << QKeyCombination(Qt::NoModifier, Qt::Key_F1) << "" << "frmAbout";
    QTest::newRow("Ctrl+O") << QKeyCombination(Qt::ControlModifier, Qt::Key_O) << "" << "FileCommonDialog";
    QTest::newRow("Ctrl+Shift+S") << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S) << ""
                                  << "FileCommonDialog";
    // "converted" is no object name but a mark for the test: these keys open no box, and the
    // output file has to appear instead.
    QTest::newRow("Alt+C") << QKeyCombination(Qt::AltModifier, Qt::Key_C) << "" << "converted";
    QTest::newRow("Ctrl+Return") << QKeyCombination(Qt::ControlModifier, Qt::Key_Return) << "" << "converted";
  }
  void keysMoveFocusAndRunTheButtons() {
    QFETCH(QKeyCombination, keys);
    QFETCH(QString, focus);
    QFETCH(QString, modal);
    writeFile(path("keys_txt.gmf"), kDocument);
    // Removed because the rows share the folder: the file's existence must prove that this row's
    // keys ran the conversion.
    QFile::remove(path("keys.gmf"));
    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& w = app.window(Direction::Compile);
    QApplication::setActiveWindow(&w);
    auto* source = control<QLineEdit>(&w, "txtSource");
    source->setFocus();
    // Typing the source also fills the destination with keys.gmf, so the convert keys have all
    // they need.
    QTest::keyClicks(source, path("keys_txt.gmf"));
    const QString typed = source->text();

    QString opened;
    // Notes which box opened and closes it again, since a modal box would hold up the rest of the
    // test.
    ModalAnswerer answerer([&](QWidget* box) {
      opened = box->objectName();
      box->close();
    });
    // Sent to the widget with the focus, the source field, because that is where a mnemonic could
    // wrongly end up as typed text.
    QTest::keyClick(QApplication::focusWidget(), keys.key(), keys.keyboardModifiers());
    // A button's mnemonic clicks it the way a mouse would, a moment later.
    if (modal == "converted") {
      QTRY_VERIFY(QFile::exists(path("keys.gmf")));
    } else if (!modal.isEmpty()) {
      // Polled, since the box may open a little after the key press has returned.
      QTRY_COMPARE(opened, modal);
    } else {
      QCOMPARE(answerer.answered, 0);
      QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    }
    // A mnemonic never types into the field it was pressed in, nor is a damaged path stored.
    QCOMPARE(source->text(), typed);
    QCOMPARE(gmf::gui::storedPath(Direction::Compile, "Input", {}), typed);
    QVERIFY(messages.shown.empty());
  }

  void theDestinationFollowsTheSourceUntilEdited() {
    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    for (Direction d : {Direction::Compile, Direction::Decompile}) {
      ConverterWindow& w = app.window(d);
      auto* source = control<QLineEdit>(&w, "txtSource");
      auto* destination = control<QLineEdit>(&w, "txtDestination");
      const bool compile = d == Direction::Compile;
      source->setText(compile ? "/a/hilltop_txt.gmf" : "/a/hilltop.gmf");
      QCOMPARE(destination->text(), compile ? "/a/hilltop.gmf" : "/a/hilltop_txt.gmf");
      source->setText(compile ? "/b/box_txt.gmf" : "/b/box.gmf");
      QCOMPARE(destination->text(), compile ? "/b/box.gmf" : "/b/box_txt.gmf");
      // A name the rule gives nothing for leaves the destination to the user.
      source->setText("/b/readme");
      // The name derived from the previous source must not stay behind, or the next conversion
      // would write to a file that does not belong to this source.
      QCOMPARE(destination->text(), QString());

      destination->setFocus();
      // Typed rather than set, because it is the user's editing that has to stop the destination
      // from following.
      QTest::keyClicks(destination, "/mine.gmf");
      QVERIFY(!w.destinationFollowsSource());
      source->setText(compile ? "/c/other_txt.gmf" : "/c/other.gmf");
      QCOMPARE(destination->text(), "/mine.gmf");
      // Emptied, it follows again.
      destination->selectAll();
      // Deleting the text is an edit as well, but an empty field holds nothing worth keeping, so
      // the next source fills it again.
      QTest::keyClick(destination, Qt::Key_Delete);
      source->setText(compile ? "/d/x_txt.gmf" : "/d/x.gmf");
      QCOMPARE(destination->text(), compile ? "/d/x.gmf" : "/d/x_txt.gmf");
    }
  }

  void pastedAddressesAndQuotedPathsAreThePath_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // The blank in the name matters: in an encoded address it becomes %20 and has to be decoded
    // again.
    const QString p = path("my box_txt.gmf");
    QTest::newRow("plain") << p << p;
    QTest::newRow("double quotes") << '"' + p + '"' << p;
    // The blanks and the line break around the quotes are stripped as well, as text copied from a
    // terminal may carry them.
    QTest::newRow("single quotes and blanks") << "  '" + p + "'\n" << p;
    QTest::newRow("file address") << QUrl::fromLocalFile(p).toString(QUrl::FullyEncoded) << p;
    QTest::newRow("file address, three slashes")
        << "file://" + QString::fromUtf8(QUrl::toPercentEncoding(p, "/")) << p;
    // Only quotes that enclose the whole text are removed; an apostrophe inside a name is part of
    // it.
    QTest::newRow("a quote inside stays") << "it's" << "it's";
    // An address with a host names no local file, so the text is returned unchanged.
    QTest::newRow("another machine's address stays") << "file://server/share/a.gmf"
                                                     << "file://server/share/a.gmf";
  }
  void pastedAddressesAndQuotedPathsAreThePath() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QCOMPARE(pathFromUserText(typed), expected);
  }

  void aPastedAddressConverts() {
    writeFile(path("my box_txt.gmf"), kDocument);
    // Removed so that the check at the end sees a file made by this conversion.
    QFile::remove(path("my box.gmf"));
    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& w = app.window(Direction::Compile);
    control<QLineEdit>(&w, "txtSource")->setText(QUrl::fromLocalFile(path("my box_txt.gmf")).toString());
    QTest::mouseClick(control<QPushButton>(&w, "cmdConvert"), Qt::LeftButton);
    QVERIFY(messages.shown.empty());
    // The field itself now shows the plain path instead of the address, and the destination is
    // derived from that path.
    QCOMPARE(control<QLineEdit>(&w, "txtSource")->text(), path("my box_txt.gmf"));
    QCOMPARE(control<QLineEdit>(&w, "txtDestination")->text(), path("my box.gmf"));
    QVERIFY(QFile::exists(path("my box.gmf")));
  }

  void emptyFieldsAreAskedForWithTheFocusOnThem() {
    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& w = app.window(Direction::Decompile);
    w.show();
    // Both windows are visible after show(), as start() opened the compile window. The one under
    // test has to be active for its fields to get the focus.
    QApplication::setActiveWindow(&w);
    QTest::mouseClick(control<QPushButton>(&w, "cmdConvert"), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), control<QLineEdit>(&w, "txtSource"));
    // The file does not exist, yet the complaint is about the destination: empty fields are dealt
    // with before the source is read.
    control<QLineEdit>(&w, "txtSource")->setText(path("x.txt"));  // no rule: no destination
    QTest::mouseClick(control<QPushButton>(&w, "cmdConvert"), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), control<QLineEdit>(&w, "txtDestination"));
    // One message for each click: the first names the source, the second the destination.
    QCOMPARE(messages.shown.size(), size_t(2));
    QVERIFY(messages.shown[0].text.startsWith("No source file"));
    QVERIFY(messages.shown[1].text.startsWith("No destination file"));
  }
};

QTEST_MAIN(ConverterWindowTest)
#include "converter_window_test.moc"
