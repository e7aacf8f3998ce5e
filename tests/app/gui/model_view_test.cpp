// The 3-D view under a real X server with Mesa's software OpenGL: a model is rendered, lit and
// framed (not a blank picture), in its own colours, with its attachment points found.
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QQuickItem>
#include <QQuickWidget>
#include <QVector3D>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <set>

#include "app/gui/model_view.hpp"
#include "app/gui/text.hpp"
#include "gui_test_support.hpp"
#include "model/model.hpp"
#include "tools/generate.hpp"

using namespace gmf::gui;
using namespace gmf::gui::test;

namespace {

// Share of pixels that differ clearly from the background (the top-left corner's colour).
double coveredShare(const QImage& image) {
  const QColor background = image.pixelColor(0, 0);
  qint64 covered = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
              std::abs(c.blue() - background.blue()) > 30)
        ++covered;
    }
  return double(covered) / (qint64(image.width()) * image.height());
}

// Whether some lit pixel has the hue of colour: the same proportions of red, green and blue,
// whatever the light made of its brightness.
bool holdsHueOf(const QImage& image, const gmf::model::Rgb& colour) {
  const double sum = colour[0] + colour[1] + colour[2];
  if (sum < 0.05) return true;  // black shows as any dark pixel
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) {
      const QColor c = image.pixelColor(x, y);
      const double s = c.redF() + c.greenF() + c.blueF();
      if (s < 0.15) continue;
      const double d = std::abs(c.redF() / s - colour[0] / sum) + std::abs(c.greenF() / s - colour[1] / sum) +
                       std::abs(c.blueF() / s - colour[2] / sum);
      if (d < 0.06) return true;
    }
  return false;
}

// Share of pixels that differ clearly between two pictures of one size.
double differingShare(const QImage& a, const QImage& b) {
  qint64 differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor c = a.pixelColor(x, y), d = b.pixelColor(x, y);
      differing += std::abs(c.red() - d.red()) + std::abs(c.green() - d.green()) + std::abs(c.blue() - d.blue()) > 30;
    }
  return double(differing) / (qint64(a.width()) * a.height());
}

bool hasPoints(const QString& path) {
  try {
    for (const auto& o : gmf::model::readModel(toPath(path)).objects)
      if (o.kind == gmf::model::Kind::AttachmentPoint) return true;
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace

class ModelViewTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  QImage render(ModelView& view, const QString& path) {
    QSignalSpy shown(&view, &ModelView::modelShown);
    view.showModel(path);
    if (!shown.wait(60000) || !shown.front().front().toBool()) {
      qWarning("not shown: %s", qPrintable(view.state()));
      return {};
    }
    // A few frames for the scene to settle after the load.
    QTest::qWait(500);
    return view.grabScene();
  }

 private slots:
  void initTestCase() {
    if (!ModelView::available()) QSKIP("no OpenGL here (run under xvfb-run with Mesa)");
  }

  void aModelIsDrawnInItsColours() {
    // A made-up model whose materials have no bitmaps: their diffuse colours are what shows.
    gmf::GenerateOptions options;
    options.vertices = 3000;
    options.records = 3;
    const QString path = dir_.filePath("made_txt.gmf");
    writeFile(path, gmf::generateDocument(options));
    const gmf::model::Model model = gmf::model::readModel(toPath(path));

    ModelView view;
    view.resize(480, 360);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage image = render(view, path);
    QVERIFY(!image.isNull());
    if (const QString out = qEnvironmentVariable("GMFKIT_VIEW_IMAGE"); !out.isEmpty()) image.save(out);
    QVERIFY2(coveredShare(image) > 0.05, "the picture is blank");
    int matched = 0;
    for (const auto& m : model.materials) matched += holdsHueOf(image, m.diffuse);
    QVERIFY2(matched > 0, "none of the model's colours is in the picture");
  }

  // A model shown after another in the same view is framed as in a view of its own.
  void aModelShownAfterAnotherIsFramedAsItself() {
    gmf::GenerateOptions big;
    big.vertices = 3000;
    big.records = 3;
    gmf::GenerateOptions small = big;
    small.vertices = 400;
    small.seed = 7;
    const QString first = dir_.filePath("big_txt.gmf"), second = dir_.filePath("small_txt.gmf");
    writeFile(first, gmf::generateDocument(big));
    writeFile(second, gmf::generateDocument(small));

    ModelView alone, after;
    for (ModelView* view : {&alone, &after}) {
      view->resize(480, 360);
      view->show();
      QVERIFY(QTest::qWaitForWindowExposed(view));
    }
    const QImage expected = render(alone, second);
    QVERIFY(!render(after, first).isNull());
    const QImage image = render(after, second);
    QVERIFY(!expected.isNull() && !image.isNull());
    QCOMPARE(image.size(), expected.size());
    QVERIFY2(differingShare(image, expected) < 0.01, "the second model is framed otherwise than alone");
  }

  // An arena's baked light maps are drawn: its light-mapped materials get the view's own material.
  void anArenaIsDrawnWithItsLightMaps() {
    const QString corpus = qEnvironmentVariable("GMFKIT_CORPUS");
    if (corpus.isEmpty()) QSKIP("GMFKIT_CORPUS is not set");
    QString arena;
    for (QDirIterator it(corpus, {"*.gmf"}, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
         it.hasNext() && arena.isEmpty();) {
      const QString p = it.next();
      if (p.endsWith("_txt.gmf")) continue;
      try {
        for (const auto& m : gmf::model::readModel(toPath(p)).materials)
          for (const auto& sub : m.isMulti() ? m.subMaterials : std::vector<gmf::model::Material>{m})
            if (const gmf::model::Map* lm = sub.map("MAP_SELFILLUM"); lm && lm->channel == 2) arena = p;
      } catch (const std::exception&) {
      }
    }
    if (arena.isEmpty()) QSKIP("no model of the corpus has a light map");
    ModelView view;
    view.resize(480, 360);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY2(!render(view, arena).isNull(), qPrintable(arena));
    auto* quick = view.findChild<QQuickWidget*>();
    QVERIFY(quick);
    QTRY_VERIFY2(quick->rootObject()->property("lightMapped").toInt() > 0, qPrintable(arena));
  }

  void anArenaOfTheGameIsDrawnWithItsAttachmentPoints() {
    const QString corpus = qEnvironmentVariable("GMFKIT_CORPUS");
    if (corpus.isEmpty()) QSKIP("GMFKIT_CORPUS is not set");
    QStringList arenas;
    // The folder may hold the game's layout itself or folders of it (a folder of links to several).
    for (QDirIterator it(corpus, {"*.gmf"}, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
         it.hasNext();) {
      const QString p = it.next();
      if (!p.endsWith("_txt.gmf") && p.contains("/Arenas/")) arenas << p;
    }
    arenas.sort();
    // The first arena with attachment points, else the first.
    QString arena = arenas.value(0);
    for (const QString& p : arenas)
      if (hasPoints(p)) {
        arena = p;
        break;
      }
    if (arena.isEmpty()) QSKIP("no arena in the corpus");
    const PreparedModel prepared = prepareModel(arena, dir_.filePath("arena.glb"), false);
    QVERIFY2(prepared.error.isEmpty(), qPrintable(prepared.error));
    const gmf::model::Model model = gmf::model::readModel(toPath(arena));
    qsizetype points = 0;
    for (const auto& o : model.objects) points += o.kind == gmf::model::Kind::AttachmentPoint;
    QCOMPARE(prepared.points.size(), points);

    ModelView view;
    view.resize(480, 360);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage image = render(view, arena);
    QVERIFY(!image.isNull());
    if (const QString out = qEnvironmentVariable("GMFKIT_VIEW_IMAGE"); !out.isEmpty()) image.save(out + ".arena.png");
    QVERIFY2(coveredShare(image) > 0.08, "the arena hardly shows");

    // Show proxies exports again, with the physics-only meshes, and shows that.
    QSignalSpy again(&view, &ModelView::modelShown);
    auto* proxies = view.findChild<QCheckBox*>("chkProxies");
    for (int turn = 0; turn < 2; ++turn) {
      proxies->click();
      QVERIFY(again.wait(60000));
      QVERIFY(again.takeFirst().front().toBool());
    }
    QTest::qWait(500);

    // The pointer over a marker names its attachment point.
    if (points == 0) return;
    auto* quick = view.findChild<QQuickWidget*>();
    QVERIFY(quick);
    QVariant at;
    QMetaObject::invokeMethod(quick->rootObject(), "pointOnScreen", Q_RETURN_ARG(QVariant, at), Q_ARG(QVariant, 0));
    const QVector3D spot = at.value<QVector3D>();
    QVERIFY2(spot.z() > 0 && spot.x() >= 0 && spot.y() >= 0, "the first marker is off screen");
    QTest::mouseMove(quick, QPoint(int(spot.x()), int(spot.y())));
    auto* tip = quick->rootObject()->findChild<QObject*>("pointTip");
    QTRY_VERIFY(tip->property("visible").toBool());
    QCOMPARE(quick->rootObject()->findChild<QObject*>("pointName")->property("text").toString(),
             prepared.points.front().toMap().value("name").toString());
  }
};

QTEST_MAIN(ModelViewTest)
#include "model_view_test.moc"
