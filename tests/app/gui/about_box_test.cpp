// The about box and the two hidden texts behind it and the window titles.
#include <QDesktopServices>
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

// Receives what the about box asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

class AboutBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { isolateSettings(); }
  void init() { clearSettings(); }

  void hexToText_data() {
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("letters") << QByteArray("414243") << QByteArray("ABC");
    QTest::newRow("line break and the extremes") << QByteArray("0D0A00FF") << QByteArray("\r\n\0\xFF", 4);
    QTest::newRow("lower-case pair contributes nothing") << QByteArray("4a41") << QByteArray("A");
    QTest::newRow("invalid pair contributes nothing") << QByteArray("G14142") << QByteArray("AB");
    QTest::newRow("odd digit at the end is dropped") << QByteArray("414") << QByteArray("A");
    QTest::newRow("empty") << QByteArray() << QByteArray();
  }
  void hexToText() {
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(gmf::gui::hexToText(hex.toStdString())), text);
  }

  void unscrambleWalksBackwardsAddingTheOffset() {
    QCOMPARE(unscrambleText("cba", 1), std::string("bcd"));
    QCOMPARE(unscrambleText(std::string_view("\xFF\xFE", 2), 2), std::string("\x00\x01", 2));
    constexpr auto stored = scrambled("gmfkit");
    QVERIFY(stored.view() != "gmfkit");
    QCOMPARE(unscrambleText(stored.view(), kTitleOffset), std::string("gmfkit"));
  }

  void windowTitlesAreUnscrambled() {
    RecordingMessages messages;
    ConverterApp app(&messages);
    QCOMPARE(app.window(Direction::Compile).windowTitle(), QStringLiteral("gmfkit - Compile a GMF document"));
    QCOMPARE(app.window(Direction::Decompile).windowTitle(), QStringLiteral("gmfkit - Decompile a GMF file"));
  }

  void aboutBoxShowsTextPictureLinkAndCloses() {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    RecordingMessages messages;
    ConverterApp app(&messages);
    app.start();
    ConverterWindow& w = app.window(Direction::Compile);

    QString title, text;
    bool restored = false, picture = false;
    ModalAnswerer answerer([&](QWidget* modal) {
      title = modal->windowTitle();
      QCOMPARE(modal->objectName(), QStringLiteral("frmAbout"));
      QCOMPARE(modal->parentWidget(), &w);
      auto* label = control<QLabel>(modal, "lbl1");
      text = label->text();
      picture = !control<QLabel>(modal, "imgAbout")->pixmap().isNull();
      // tmAbout puts the text back from its hex copy.
      label->setText("changed");
      restored = QTest::qWaitFor([&] { return label->text() == text; }, 3000);
      QTest::mouseClick(control<QLabel>(modal, "lblLink"), Qt::LeftButton);
      QTest::mouseClick(control<QPushButton>(modal, "cmdOK"), Qt::LeftButton);
    });
    QTest::mouseClick(control<QPushButton>(&w, "cmdAbout"), Qt::LeftButton);

    QCOMPARE(answerer.answered, 1);
    QCOMPARE(title, QStringLiteral(" About"));
    QVERIFY(text.contains(QStringLiteral("gmfkit " GMFKIT_VERSION)));
    QVERIFY(text.contains(QStringLiteral("licence")));
    QVERIFY(restored);
    QVERIFY(picture);
    QCOMPARE(catcher.opened, QList<QUrl>{userGuideUrl()});
    QVERIFY(!QApplication::activeModalWidget());
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("https");
  }
};

QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
