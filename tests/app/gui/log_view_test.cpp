// The progress log: its lines selected and copied with the keyboard, copied whole or saved from its
// context menu.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/gui/converter_app.hpp"
#include "app/gui/converter_window.hpp"
#include "app/gui/log_view.hpp"
#include "gui_test_support.hpp"

using namespace gmf::gui;
using namespace gmf::gui::test;
using gmf::Direction;

class LogViewTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  // A window whose log holds a real decompile's lines.
  LogView* filledLog(ConverterApp& app) {
    writeFile(dir_.filePath("head.gmf"), kHeaderOnly);
    // The folder outlives a single test, so the second one would otherwise find the first one's
    // output at its destination.
    QFile::remove(dir_.filePath("head_txt.gmf"));
    ConverterWindow& w = app.window(Direction::Decompile);
    app.start();
    w.show();
    QApplication::setActiveWindow(&w);
    w.setPaths(dir_.filePath("head.gmf"), dir_.filePath("head_txt.gmf"));
    QTest::mouseClick(control<QPushButton>(&w, "cmdConvert"), Qt::LeftButton);
    auto* log = control<LogView>(&w, "lstActions");
    // The decompile's lines, and the warning that a header alone does not compile back.
    if (log->count() != 6) qFatal("unexpected log");
    return log;
  }

  // Opens the context menu and triggers the entry named so.
  static void fromMenu(LogView* log, const QString& entry) {
    // Queued before the event goes out, because the menu runs its own loop inside sendEvent and
    // this lambda has to fire in there.
    QTimer::singleShot(0, log, [entry] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) qFatal("no context menu");
      // Texts are compared with their mnemonic, so callers pass "&Copy", not "Copy".
      for (QAction* a : menu->actions())
        if (a->text() == entry) return menu->close(), a->trigger();
      qFatal("no entry %s", qPrintable(entry));
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), log->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(log, &event);
  }

 private slots:
  void initTestCase() { isolateSettings(); }
  void init() { clearSettings(); }

  void selectedLinesAreCopiedInTheirOrderWithCtrlC() {
    RecordingMessages messages;
    ConverterApp app(&messages);
    LogView* log = filledLog(app);
    log->setFocus();
    // Picked from the bottom up, as a user might.
    log->item(4)->setSelected(true);
    // Row 4 is selected before row 0, yet row 0 must come first in the copied text.
    log->item(0)->setSelected(true);
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Decompiling Header:\n*** DECOMPILATION SUCCESSFUL ***"));
  }

  void theMenuCopiesAllAndSavesTheLog() {
    RecordingMessages messages;
    ConverterApp app(&messages);
    LogView* log = filledLog(app);
    log->item(2)->setSelected(true);
    const QString all = "Decompiling Header:\n" + QString(28, '-') +
                        "\nVersion: 3\n\n*** DECOMPILATION SUCCESSFUL ***\n"
                        "warning: its document does not compile back (line 2: document ends early)";
    fromMenu(log, "Copy &all");
    QCOMPARE(QApplication::clipboard()->text(), all);
    // Copy takes just the selected row 2, the version line.
    fromMenu(log, "&Copy");
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Version: 3"));

    const QString saved = dir_.filePath("log.txt");
    // Must exist before the entry is triggered, since the file dialog blocks fromMenu until it is
    // answered.
    ModalAnswerer answerer([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (!dialog) return modal->close(), void();
      control<QLineEdit>(dialog, "fileNameEdit")->setText(saved);
      // Goes through QDialog because QFileDialog's own accept() is protected.
      static_cast<QDialog*>(dialog)->accept();
    });
    fromMenu(log, "&Save log...");
    QTRY_COMPARE(answerer.answered, 1);
    // The saved file ends its last line, while the copied text does not.
    QCOMPARE(QString::fromStdString(readFile(saved)), all + '\n');
  }
};

QTEST_MAIN(LogViewTest)
#include "log_view_test.moc"
