// What the desktop learns from the installed files: which type a file is by its first bytes (so that
// a document opens in a text editor and a binary is offered to gmfkit), whatever its name says.
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>

#include "gui_test_support.hpp"

using namespace gmf::gui::test;

class DesktopTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void typesComeFromTheContent_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("type");
    const QByteArray binary = QByteArray::fromStdString(kHeaderOnly), document = QByteArray::fromStdString(kDocument);
    QTest::newRow("binary") << "box.gmf" << binary << "application/x-gmf-binary";
    QTest::newRow("document by its name") << "box_txt.gmf" << document << "text/x-gmf-document";
    QTest::newRow("document named like a binary") << "edited.gmf" << document << "text/x-gmf-document";
    QTest::newRow("binary without the extension") << "box.bin" << binary << "application/x-gmf-binary";
    QTest::newRow("document without the extension") << "box" << document << "text/x-gmf-document";
  }
  void typesComeFromTheContent() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, type);
    writeFile(dir_.filePath(name), content.toStdString());
    const QMimeType found = QMimeDatabase().mimeTypeForFile(dir_.filePath(name));
    QCOMPARE(found.name(), type);
    // Documents are text: editors take them, and "Open with" lists gmfkit beside them.
    QCOMPARE(found.inherits("text/plain"), type.startsWith("text/"));
  }
};

QTEST_GUILESS_MAIN(DesktopTest)
#include "desktop_test.moc"
