// The window's 3-D view: the model of the chosen file, through its glTF export, shown with Qt Quick
// 3D beside the log. Where OpenGL is not there the pane says so and nothing else changes.
#pragma once

#include <QDateTime>
#include <QFutureWatcher>
#include <QImage>
#include <QTemporaryDir>
#include <QVariantList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QQuickWidget;
class QStackedWidget;

namespace gmf::gui {

// What draws the view. Windows has two ways: Direct3D 11, its default, and OpenGL, taken where
// Direct3D 11 is not there, under wine (whose Direct3D 11 compiles none of the view's shaders), when
// QSG_RHI_BACKEND says so, or when the user chose it; elsewhere OpenGL is the one way. Decided once
// per program, before the first Qt Quick widget.
struct ViewGraphics {
  bool openGl = true;  // otherwise Direct3D 11
  QString name;        // "OpenGL" or "Direct3D 11"
  QString why;         // why not the default; empty for the default
};
const ViewGraphics& viewGraphicsChoice();
// The window's status line's words for it ("3-D view: OpenGL (under wine)."); empty where there is
// no choice.
QString graphicsStatus();

// A model made ready for the view, away from the window's thread.
struct PreparedModel {
  QString source;
  bool proxies = false;
  QString glb;          // the export; empty when it failed
  QString error;
  QVariantList points;  // attachment points: {name, x, y, z} in the export's space
};

// What QML cannot reach by itself: the objects that a RuntimeLoader makes of the file it loads.
class SceneTools : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Every object below o in the QObject tree, depth first.
  Q_INVOKABLE QVariantList descendants(QObject* o) const;
};

class ModelView : public QWidget {
  Q_OBJECT

 public:
  explicit ModelView(QWidget* parent = nullptr);
  ~ModelView() override;

  // Whether this system can show the view (OpenGL there); decided once per program.
  static bool available();

  // Exports path and shows it; a path that is no model (yet) leaves the pane saying so.
  void showModel(const QString& path);
  QString shownSource() const { return shown_; }
  // The rendered picture, for tests and screenshots; null when nothing is shown.
  QImage grabScene();
  // "empty", "ready", or what went wrong.
  QString state() const;

 signals:
  // A model was loaded into the view, or failed to be.
  void modelShown(bool ok);
  // What the status line should say about the view's graphics, after a change of them.
  void graphicsNote(const QString& text);

 public slots:
  // Shows the stored choice of OpenGL (on Windows), after the other window's view changed it.
  void showGraphicsSetting();

 private slots:
  void sceneStateChanged();

 private:
  void prepared();
  void say(const QString& text);
  void ensureScene();

  QLabel* message_ = nullptr;
  QCheckBox* proxies_ = nullptr;
  QCheckBox* openGl_ = nullptr;  // Windows only
  QStackedWidget* pages_ = nullptr;
  QQuickWidget* scene_ = nullptr;
  QTemporaryDir exports_;
  QFutureWatcher<PreparedModel> watcher_;
  QString wanted_;  // the last path asked for
  QString shown_;
  QDateTime shownTime_;   // the shown file's last change, so that the same file is not exported again
  bool shownProxies_ = false;
  QString state_ = QStringLiteral("empty");
  int serial_ = 0;
};

// What the view needs from a file: its glTF export at glb, its attachment points.
PreparedModel prepareModel(const QString& source, const QString& glb, bool proxies);

}  // namespace gmf::gui
