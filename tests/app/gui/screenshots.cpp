// Takes the README's pictures of the window: run by scripts/screenshots under Xvfb with a window
// manager, so that they are at the window's real size with its title bar. Arguments: the folder the
// pictures go to, a folder to place two arenas of the game's files (GMFKIT_CORPUS) in, and, where
// there is one, a folder holding the box arena's boxarena.gmf as `gmfkit import` wrote it after an
// edit in Blender.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QVector3D>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "app/gui/converter_app.hpp"
#include "app/gui/converter_window.hpp"
#include "app/gui/model_view.hpp"
#include "app/gui/settings.hpp"

using namespace gmf::gui;
using gmf::Direction;

namespace {

bool copyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString file = it.next();
    const QString target = to + file.mid(from.size());
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!QFile::exists(target) && !QFile::copy(file, target)) return false;
  }
  return true;
}

// The window as the screen shows it, frame and title bar included.
bool shoot(QWidget& w, const QString& path) {
  QTest::qWait(800);  // the window manager's frame and a few frames of the 3-D view
  const QRect frame = w.frameGeometry();
  const QPixmap picture = w.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  std::printf("%s: %dx%d\n", qPrintable(path), picture.width(), picture.height());
  return picture.save(path);
}

bool convertAndShow(ConverterWindow& w, const QString& source, const QString& destination) {
  w.setPaths(source, destination);
  auto* view = w.findChild<ModelView*>();
  QSignalSpy shown(view, &ModelView::modelShown);
  QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("cmdConvert")), Qt::LeftButton);
  return view && (shown.count() > 0 || shown.wait(60000));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("gmfkit"));
  QApplication::setApplicationDisplayName(QStringLiteral("gmfkit"));  // the title bars read as gmfkit-gui's
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/gmfkit/gmfkit.png")));
  QStandardPaths::setTestModeEnabled(true);  // the user's own settings stay out of the pictures
  const QString corpus = qEnvironmentVariable("GMFKIT_CORPUS");
  if (argc < 3 || argc > 4 || corpus.isEmpty()) {
    std::fprintf(stderr, "usage: GMFKIT_CORPUS=DIR screenshots OUT_FOLDER PLACE_FOLDER [EDITED_BOX_FOLDER]\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString place = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/Robot Arena 2/Arenas");
  for (const QString& app : {settingsApplication(Direction::Compile), settingsApplication(Direction::Decompile),
                             familyApplication()})
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("gmfkit"), app).clear();
  if (!ModelView::available()) {
    std::fprintf(stderr, "no OpenGL: the 3-D view would be missing from the pictures\n");
    return 1;
  }
  QDir(place).removeRecursively();
  if (!copyTree(corpus + "/Arenas/hilltop", place + "/hilltop") || !copyTree(corpus + "/Arenas/box", place + "/box"))
    return 1;
  QFile::remove(place + "/hilltop/hilltop.gmf");
  QFile::remove(place + "/box/boxarena_txt.gmf");

  ConverterApp shell;
  shell.start();
  ConverterWindow& compiler = shell.window(Direction::Compile);
  QApplication::setActiveWindow(&compiler);
  if (!convertAndShow(compiler, place + "/hilltop/hilltop_txt.gmf", place + "/hilltop/hilltop.gmf")) return 1;
  // The pointer on a start point, which names itself.
  if (auto* quick = compiler.findChild<QQuickWidget*>()) {
    QVariant at;
    QMetaObject::invokeMethod(quick->rootObject(), "pointOnScreen", Q_RETURN_ARG(QVariant, at), Q_ARG(QVariant, 0));
    const QVector3D spot = at.value<QVector3D>();
    QTest::mouseMove(quick, QPoint(int(spot.x()), int(spot.y())));
  }
  if (!shoot(compiler, out + "/gmfkit-gui-compile.png")) return 1;

  QTest::mouseClick(compiler.findChild<QRadioButton*>(QStringLiteral("cmdOption1")), Qt::LeftButton);
  ConverterWindow& decompiler = shell.window(Direction::Decompile);
  if (!convertAndShow(decompiler, place + "/box/boxarena.gmf", place + "/box/boxarena_txt.gmf")) return 1;
  if (!shoot(decompiler, out + "/gmfkit-gui-decompile.png")) return 1;

  bool about = false;
  QTimer::singleShot(0, &decompiler, [&] {
    QTimer::singleShot(300, [&] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        about = shoot(*box, out + "/gmfkit-gui-about.png");
        box->close();
      }
    });
    decompiler.findChild<QPushButton*>(QStringLiteral("cmdAbout"))->click();
  });
  QTest::qWait(3000);
  if (!about) return 1;
  if (argc < 4) return 0;

  // The box arena back from Blender, where the import put it: the old file is its .bak.
  const QString box = place + "/box/boxarena.gmf";
  QFile::remove(box + ".bak");
  QFile::remove(place + "/box/boxarena_txt.gmf");
  if (!QFile::rename(box, box + ".bak") || !QFile::copy(QString::fromLocal8Bit(argv[3]) + "/boxarena.gmf", box))
    return 1;
  QFile copied(box);  // a new file to the view, which showed the old one at this path
  if (!copied.open(QIODevice::ReadWrite) ||
      !copied.setFileTime(QDateTime::currentDateTime().addSecs(1), QFileDevice::FileModificationTime))
    return 1;
  copied.close();
  if (!convertAndShow(decompiler, box, place + "/box/boxarena_txt.gmf")) return 1;
  return shoot(decompiler, out + "/back-into-the-game.png") ? 0 : 1;
}
