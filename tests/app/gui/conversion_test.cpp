// Replacing files that are already there, through the window: the question before an edited
// document goes, the backup of whatever is replaced, and files and folders dropped on the window.
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include "app/gui/converter_app.hpp"
#include "app/gui/converter_window.hpp"
#include "app/gui/drop_plan.hpp"
#include "app/gui/text.hpp"
#include "convert/compiler.hpp"
#include "gui_test_support.hpp"
#include "kinds.hpp"

using namespace gmf::gui;
using namespace gmf::gui::test;
using gmf::Direction;

namespace {

const std::string kHeaderText = "GMA\r\n*GABRIEL_ASCIIEXPORT\t3\r\n";

// Calls the compiler directly, without any window, to get the bytes that a conversion of kDocument
// has to write.
std::string compiled() {
  gmf::NullLog quiet;
  return gmf::compileDocument(kDocument, quiet, gmf::standardKinds()).output;
}

// Sends the two events of a drop in the order the platform would: the widget has to accept the
// drag before the files are released on it. sendEvent delivers at once, so the mime data may live
// on the stack, and the callers can check the results as soon as this returns.
void dropOn(QWidget& target, const QStringList& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  data.setUrls(urls);
  const QPointF at(target.width() / 2.0, target.height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  // A failure here leaves only this helper; the calling test carries on and fails at its own
  // checks.
  QVERIFY(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
}

}  // namespace

class ConversionTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  QString path(const QString& name) const { return dir_->filePath(name); }

 private slots:
  void initTestCase() { isolateSettings(); }
  // Runs before every test and data row. Assigning a new folder deletes the previous one, so no
  // row sees another's files or backups.
  void init() {
    clearSettings();
    dir_ = std::make_unique<QTemporaryDir>();
  }

  // The real question box, answered by clicking its buttons.
  void anEditedDocumentIsReplacedOnlyWhenTheUserSaysSo_data() {
    QTest::addColumn<QString>("button");  // empty: no question is expected
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("backup");
    const QByteArray edited = "GMA\r\n*GABRIEL_ASCIIEXPORT\t3\r\n*COMMENT\tmy edits\r\n";
    QTest::newRow("replace") << "cmdReplace" << edited << QByteArray::fromStdString(kHeaderText) << true;
    QTest::newRow("keep") << "cmdKeep" << edited << edited << false;
    QTest::newRow("cancel") << "cmdCancel" << edited << edited << false;
    QTest::newRow("same text: nothing asked") << "" << QByteArray::fromStdString(kHeaderText)
                                               << QByteArray::fromStdString(kHeaderText) << false;
  }
  void anEditedDocumentIsReplacedOnlyWhenTheUserSaysSo() {
    QFETCH(QString, button);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(bool, backup);
    writeFile(path("box.gmf"), kHeaderOnly);
    writeFile(path("box_txt.gmf"), before.toStdString());
    // Without a recorder the app asks with its real box, so the ModalAnswerer below must exist
    // before the convert button is clicked.
    ConverterApp app;  // real boxes
    ConverterWindow& w = app.window(Direction::Decompile);
    w.show();
    w.setPaths(path("box.gmf"), path("box_txt.gmf"));

    QString question;
    ModalAnswerer answerer([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      // Any other box is closed without an answer, and the question stays empty. The comma
      // expression turns the result of close() into void, as the lambda returns nothing.
      if (!box || box->objectName() != kReplaceBoxName) return modal->close(), void();
      question = box->text();
      control<QPushButton>(box, button.toLatin1().constData())->click();
    });
    QTest::mouseClick(control<QPushButton>(&w, "cmdConvert"), Qt::LeftButton);

    QCOMPARE(answerer.answered, button.isEmpty() ? 0 : 1);
    if (!button.isEmpty()) QVERIFY2(question.contains(path("box_txt.gmf")), qPrintable(question));
    QCOMPARE(readFile(path("box_txt.gmf")), after.toStdString());
    // readFile gives "<missing>" for a file that is not there, so this one comparison covers both
    // the backup's content and its absence.
    QCOMPARE(readFile(path("box_txt.gmf.bak")), backup ? before.toStdString() : "<missing>");
    const QStringList log = lines(control<QListWidget>(&w, "lstActions"));
    if (backup) QVERIFY(log.contains("The previous box_txt.gmf was kept as box_txt.gmf.bak"));
  }

  // The question is reserved for documents, which people edit. A binary is replaced straight away,
  // even one with unknown content, but its old bytes still go to the .bak file.
  void aReplacedBinaryKeepsItsBackupWithoutAsking() {
    writeFile(path("box_txt.gmf"), kDocument);
    writeFile(path("box.gmf"), "older bytes");
    RecordingMessages messages;
    ConverterApp app(&messages);
    ConverterWindow& w = app.window(Direction::Compile);
    w.setPaths(path("box_txt.gmf"), path("box.gmf"));
    QTest::mouseClick(control<QPushButton>(&w, "cmdConvert"), Qt::LeftButton);
    QVERIFY(messages.asked.isEmpty());
    QVERIFY(messages.shown.empty());
    QCOMPARE(readFile(path("box.gmf")), compiled());
    QCOMPARE(readFile(path("box.gmf.bak")), std::string("older bytes"));
  }

  void aStoppedDecompileDoesNotReplaceAnEditedDocument() {
    // A chunk the decompiler does not know: what was read before goes beside the document.
    writeFile(path("cut.gmf"), kHeaderOnly + std::string("\x09\x00\x00\x00\x01\x00\x00\x00", 8));
    writeFile(path("cut_txt.gmf"), "my edits");
    RecordingMessages messages;
    ConverterApp app(&messages);
    ConverterWindow& w = app.window(Direction::Decompile);
    w.setPaths(path("cut.gmf"), path("cut_txt.gmf"));
    QTest::mouseClick(control<QPushButton>(&w, "cmdConvert"), Qt::LeftButton);
    QVERIFY(messages.asked.isEmpty());
    QCOMPARE(messages.shown.size(), size_t(1));
    // The partial text gets a name made from the destination, cut_txt.gmf giving
    // cut_txt.partial.gmf. As the document itself is not replaced, there is no question to ask.
    QVERIFY2(messages.shown[0].text.contains("cut_txt.partial.gmf"), qPrintable(messages.shown[0].text));
    QCOMPARE(readFile(path("cut_txt.gmf")), std::string("my edits"));
    // rfind with position 0 can match only at the start, so this tests the beginning of the file.
    QVERIFY(readFile(path("cut_txt.partial.gmf")).rfind("GMA\r\n", 0) == 0);
  }

  void droppedFilesAndFoldersAreConvertedByTheirNames() {
    QDir top(dir_->path());
    QVERIFY(top.mkpath("arena/sub"));
    writeFile(path("arena/a_txt.gmf"), kDocument);       // compiled
    writeFile(path("arena/sub/b.gmf"), kHeaderOnly);     // decompiled
    writeFile(path("arena/c.gmf"), kHeaderOnly);         // both forms of one model:
    writeFile(path("arena/c_txt.gmf"), "edited c");      // neither is converted
    writeFile(path("arena/sub/f_txt.gmf"), kDocument);   // kept: its binary is there
    writeFile(path("arena/notes.txt"), "not a model");   // not looked at
    // Plain text, not a binary: it gets no log line of its own and merely causes f_txt.gmf to be
    // kept. c.gmf above holds a real header and so forms a pair with its document.
    writeFile(path("arena/sub/f.gmf"), "made before");
    writeFile(path("d.gmf"), kHeaderOnly);               // named directly, with its other form:
    writeFile(path("d_txt.gmf"), kDocument);             // neither is converted
    writeFile(path("e_txt.gmf"), kDocument);             // named directly

    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& w = app.window(Direction::Compile);
    dropOn(w, {path("arena"), path("d.gmf"), path("d_txt.gmf"), path("e_txt.gmf")});

    QCOMPARE(readFile(path("arena/a.gmf")), compiled());
    QCOMPARE(readFile(path("arena/sub/b_txt.gmf")), kHeaderText);
    QCOMPARE(readFile(path("arena/c_txt.gmf")), std::string("edited c"));
    QCOMPARE(readFile(path("d_txt.gmf")), kDocument);
    QVERIFY(!QFile::exists(path("d_txt.gmf.bak")) && !QFile::exists(path("d.gmf.bak")));
    QCOMPARE(readFile(path("e.gmf")), compiled());
    const QString pairC = path("arena/c.gmf") + " and " + path("arena/c_txt.gmf") +
                          " are the two forms of one model; convert one of them";
    const QString pairD = path("d.gmf") + " and " + path("d_txt.gmf") + " are the two forms of one model; convert one of them";
    // The order is part of the check: the folder's files first, those of its subfolder after its
    // own, then the paths named directly. A refused pair is logged once for each of its files, so
    // c and d make 4 failures; a, b and e are the 3 converted, f the 1 kept.
    QCOMPARE(lines(control<QListWidget>(&w, "lstActions")),
             (QStringList{path("arena/a_txt.gmf") + ": compiled to a.gmf", pairC, pairC,
                          path("arena/sub/b.gmf") + ": decompiled to b_txt.gmf",
                          path("arena/sub/f_txt.gmf") + ": f.gmf is already there; kept", pairD, pairD,
                          path("e_txt.gmf") + ": compiled to e.gmf", "3 converted, 1 kept, 4 failed"}));
    QVERIFY(messages.shown.empty());
    // The fields are the user's: a drop does not change them.
    QCOMPARE(control<QLineEdit>(&w, "txtSource")->text(), QString());
  }

  void aDroppedFileAsksBeforeReplacingAnEditedDocument() {
    writeFile(path("f.gmf"), kHeaderOnly);
    writeFile(path("f_txt.gmf"), "edited f");
    writeFile(path("g.gmf"), kHeaderOnly);
    writeFile(path("g_txt.gmf"), "edited g");
    RecordingMessages messages;
    messages.replaceAnswer = ReplaceAnswer::Cancel;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& w = app.window(Direction::Compile);
    dropOn(w, {path("f.gmf"), path("g.gmf")});
    // Cancel stops the drop at the first question.
    QCOMPARE(messages.asked.size(), 1);
    QCOMPARE(readFile(path("f_txt.gmf")), std::string("edited f"));
    QCOMPARE(readFile(path("g_txt.gmf")), std::string("edited g"));
    // value(0) yields an empty string for an empty list, so a missing log fails the comparison
    // instead of stopping the program.
    QCOMPARE(lines(control<QListWidget>(&w, "lstActions")).value(0),
             path("f.gmf") + ": cancelled; this and the files after it are not converted");
  }

  void theWindowConvertsLikeTheCommandLine() {
    // Every binary of a folder of the game's files, both ways: the window writes what gmfkit writes.
    const QString corpus = qEnvironmentVariable("GMFKIT_CORPUS");
    if (corpus.isEmpty()) QSKIP("GMFKIT_CORPUS is not set");
    QStringList binaries;
    for (QDirIterator it(corpus, {"*.gmf"}, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks); it.hasNext();) {
      const QString p = it.next();
      // A binary is chosen by its name and its first bytes, so documents and other files with the
      // same extension are passed over.
      if (!p.endsWith("_txt.gmf") && readFile(p).rfind("GMI", 0) == 0) binaries << p;
    }
    // The iterator promises no order; sorting makes the numbers in the output names the same from
    // run to run.
    binaries.sort();
    QVERIFY(!binaries.isEmpty());
    auto cli = [](const QStringList& arguments) {
      QProcess gmfkit;
      gmfkit.start(QStringLiteral(GMFKIT_CLI_PATH), arguments);
      return gmfkit.waitForFinished(120000) && gmfkit.exitStatus() == QProcess::NormalExit;
    };
    RecordingMessages messages;
    ConverterApp app(&messages);
    for (qsizetype i = 0; i < binaries.size(); ++i) {
      const QString& binary = binaries[i];
      const QString n = QString::number(i);
      ConverterWindow& d = app.window(Direction::Decompile);
      // Outputs starting with w come from the window and those with c from the command line; the
      // number keeps the binaries of the corpus apart.
      d.setPaths(binary, path("w" + n + "_txt.gmf"));
      const bool decompiled = d.convert().ok();
      QVERIFY(cli({"decompile", binary, "-o", path("c" + n + "_txt.gmf")}));
      QVERIFY2(readFile(path("w" + n + "_txt.gmf")) == readFile(path("c" + n + "_txt.gmf")), qPrintable(binary));
      // There is no complete document to compile back. The comparison above still had to hold,
      // with both files missing counting as equal.
      if (!decompiled) continue;
      ConverterWindow& c = app.window(Direction::Compile);
      c.setPaths(path("w" + n + "_txt.gmf"), path("w" + n + ".gmf"));
      QVERIFY2(c.convert().ok(), qPrintable(binary));
      QVERIFY(cli({"compile", path("c" + n + "_txt.gmf"), "-o", path("c" + n + ".gmf")}));
      QVERIFY2(readFile(path("w" + n + ".gmf")) == readFile(path("c" + n + ".gmf")), qPrintable(binary));
    }
    QVERIFY(messages.asked.isEmpty());
  }
};

QTEST_MAIN(ConversionTest)
#include "conversion_test.moc"
