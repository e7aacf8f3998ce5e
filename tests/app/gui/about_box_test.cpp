// The about box and the two hidden texts behind it and the window titles.
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "app/gui/about_box.hpp"
#include "app/gui/converter_app.hpp"
#include "app/gui/converter_window.hpp"
#include "app/gui/hidden_text.hpp"
#include "gui_test_support.hpp"

using namespace gmf::gui;
using namespace gmf::gui::test;
using gmf::Direction;

// Checks the decoding of the hidden texts as plain functions, then drives the about box through
// the converter window's own button. The window tests build a ConverterApp around a
// RecordingMessages, which collects messages and opened addresses for the checks. The click that
// opens the modal box does not return until the box is closed, so a ModalAnswerer works the box
// meanwhile and copies what it sees into locals, which are compared afterwards.
class AboutBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { isolateSettings(); }
  void init() { clearSettings(); }

  void hexToText_data() {
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("letters") << QByteArray("414243") << QByteArray("ABC");
    // The expected bytes include a zero, so the length 4 is passed; without it the array would end
    // after the line break.
    QTest::newRow("line break and the extremes") << QByteArray("0D0A00FF") << QByteArray("\r\n\0\xFF", 4);
    QTest::newRow("lower-case pair contributes nothing") << QByteArray("4a41") << QByteArray("A");
    QTest::newRow("invalid pair contributes nothing") << QByteArray("G14142") << QByteArray("AB");
    QTest::newRow("odd digit at the end is dropped") << QByteArray("414") << QByteArray("A");
    QTest::newRow("empty") << QByteArray() << QByteArray();
  }
  // The slot has the same name as the function it tests and hides it inside the class, hence the
  // full qualification in the call.
  void hexToText() {
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(gmf::gui::hexToText(hex.toStdString())), text);
  }

  // Read from the end, "cba" with offset 1 gives a+1, b+1, c+1, that is "bcd". The sum wraps
  // within a byte: FE+2 becomes 00 and FF+2 becomes 01.
  void unscrambleWalksBackwardsAddingTheOffset() {
    QCOMPARE(unscrambleText("cba", 1), std::string("bcd"));
    QCOMPARE(unscrambleText(std::string_view("\xFF\xFE", 2), 2), std::string("\x00\x01", 2));
    constexpr auto stored = scrambled("gmfkit");
    QVERIFY(stored.view() != "gmfkit");
    QCOMPARE(unscrambleText(stored.view(), kTitleOffset), std::string("gmfkit"));
  }

  // The titles leave the application's name to the platform, which appends its display name.
  void windowTitlesAreUnscrambled() {
    RecordingMessages messages;
    ConverterApp app(&messages);
    QCOMPARE(app.window(Direction::Compile).windowTitle(), QStringLiteral("Compile a GMF document"));
    QCOMPARE(app.window(Direction::Decompile).windowTitle(), QStringLiteral("Decompile a GMF file"));
  }

  void aboutBoxShowsTextPictureLinkAndCloses() {
    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& w = app.window(Direction::Compile);
    w.move(300, 200);

    QString title, text, focusAfterTab;
    bool restored = false, picture = false;
    QPoint centre;
    ModalAnswerer answerer([&](QWidget* modal) {
      title = modal->windowTitle();
      QCOMPARE(modal->objectName(), QStringLiteral("frmAbout"));
      QCOMPARE(modal->parentWidget(), &w);
      centre = modal->frameGeometry().center();
      auto* label = control<QLabel>(modal, "lbl1");
      text = label->text();
      picture = !control<QLabel>(modal, "imgAbout")->pixmap().isNull();
      // tmAbout puts the text back from its hex copy.
      label->setText("changed");
      // Waiting this way keeps events running, so the timer can fire; it ends as soon as the text
      // is back, or gives up after 3 seconds.
      restored = QTest::qWaitFor([&] { return label->text() == text; }, 3000);
      // From OK, Tab reaches the link, and Space opens it.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      focusAfterTab = QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
      QTest::mouseClick(control<QPushButton>(modal, "cmdOK"), Qt::LeftButton);
    });
    QTest::mouseClick(control<QPushButton>(&w, "cmdAbout"), Qt::LeftButton);

    QCOMPARE(answerer.answered, 1);
    QCOMPARE(title, QStringLiteral("About gmfkit"));
    // Halving odd widths and heights rounds, so the two centres may differ by a pixel each way.
    QVERIFY((centre - w.frameGeometry().center()).manhattanLength() <= 2);
    QVERIFY(text.contains(QStringLiteral("gmfkit " GMFKIT_VERSION)));
    QVERIFY(text.contains(QStringLiteral("licence")));
    QVERIFY(restored);
    QVERIFY(picture);
    QCOMPARE(focusAfterTab, QStringLiteral("lblLink"));
    QCOMPARE(messages.opened, QList<QUrl>{userGuideUrl()});
    QVERIFY(messages.shown.empty());
    QVERIFY(!QApplication::activeModalWidget());
  }

  void aLinkNothingCanOpenIsSaidSo() {
    RecordingMessages messages;
    messages.urlOpens = false;
    ConverterApp app(&messages);
    // The box is built directly and never run modally, so its link can be clicked without a
    // ModalAnswerer.
    AboutBox about(&app.window(Direction::Compile), messages);
    control<QPushButton>(&about, "lblLink")->click();
    QCOMPARE(messages.shown.size(), size_t(1));
    QVERIFY2(messages.shown[0].text.startsWith("No program on this system could open "),
             qPrintable(messages.shown[0].text));
  }
};

QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
