#include "app/gui/model_view.hpp"

#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWidget>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/gui/conversion.hpp"
#include "app/gui/text.hpp"
#include "export/gltf.hpp"
#include "model/model.hpp"

namespace gmf::gui {

namespace {

const char* const kNoOpenGl =
    "The 3-D view needs OpenGL, which this system does not offer; the converter works as usual.";
const char* const kNothingYet = "Choose a source file to see its model here.";

}  // namespace

PreparedModel prepareModel(const QString& source, const QString& glb, bool proxies) {
  PreparedModel m;
  m.source = source;
  m.proxies = proxies;
  try {
    gltf::ExportOptions options;
    options.proxies = proxies;
    options.workers = &windowWorkers();
    const gltf::ExportResult exported = gltf::exportFile(toPath(source), toPath(glb), options);
    if (!exported.ok) {
      m.error = displayText(exported.error);
      return m;
    }
    m.glb = glb;
    const model::Model model = model::readModel(toPath(source));
    for (size_t i = 0; i < model.objects.size(); ++i) {
      if (model.objects[i].kind != model::Kind::AttachmentPoint) continue;
      const model::Vec3 p = model.worldPosition(i);
      // The export's space: the game's z axis flipped, as its nodes are.
      m.points.push_back(QVariantMap{{QStringLiteral("name"), displayText(model.objects[i].name)},
                                     {QStringLiteral("x"), p[0]},
                                     {QStringLiteral("y"), p[1]},
                                     {QStringLiteral("z"), -p[2]}});
    }
  } catch (const std::exception& e) {
    m.glb.clear();
    m.error = displayText(e.what());
  }
  return m;
}

QVariantList SceneTools::descendants(QObject* o) const {
  QVariantList out;
  if (!o) return out;
  for (QObject* c : o->findChildren<QObject*>()) out.push_back(QVariant::fromValue(c));
  return out;
}

bool ModelView::available() {
  static const bool yes = [] {
    if (qEnvironmentVariableIsSet("GMFKIT_NO_3D")) return false;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.create();
    return context.makeCurrent(&surface);
  }();
  return yes;
}

ModelView::ModelView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("paneModel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("3-D view"), this);
  proxies_ = new QCheckBox(QStringLiteral("Show &proxies"), this);
  proxies_->setObjectName(QStringLiteral("chkProxies"));
  proxies_->setToolTip(QStringLiteral("Also show the meshes the game uses only for its physics"));
  top->addWidget(title);
  top->addStretch(1);
  top->addWidget(proxies_);
  layout->addLayout(top);

  pages_ = new QStackedWidget(this);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("lblModel"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  message_->setMinimumSize(200, 150);
  pages_->addWidget(message_);
  layout->addWidget(pages_, 1);

  say(QLatin1String(available() ? kNothingYet : kNoOpenGl));
  proxies_->setEnabled(available());
  connect(proxies_, &QCheckBox::toggled, this, [this] {
    if (!shown_.isEmpty()) showModel(shown_);
  });
  connect(&watcher_, &QFutureWatcher<PreparedModel>::finished, this, &ModelView::prepared);
}

ModelView::~ModelView() { watcher_.waitForFinished(); }

void ModelView::say(const QString& text) {
  message_->setText(text);
  pages_->setCurrentWidget(message_);
}

void ModelView::ensureScene() {
  if (scene_) return;
  scene_ = new QQuickWidget(this);
  scene_->setObjectName(QStringLiteral("quickModel"));
  scene_->setResizeMode(QQuickWidget::SizeRootObjectToView);
  scene_->setMinimumSize(200, 150);
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setSamples(4);
  scene_->setFormat(format);
  scene_->rootContext()->setContextProperty(QStringLiteral("sceneTools"), new SceneTools(scene_));
  scene_->setSource(QUrl(QStringLiteral("qrc:/gmfkit/model_view.qml")));
  pages_->addWidget(scene_);
  if (QQuickItem* root = scene_->rootObject()) {
    QQmlProperty(root, QStringLiteral("viewState")).connectNotifySignal(this, SLOT(sceneStateChanged()));
  } else {
    QStringList errors;
    for (const QQmlError& e : scene_->errors()) errors << e.toString();
    state_ = errors.join(QLatin1Char('\n'));
  }
}

void ModelView::showModel(const QString& path) {
  if (!available()) return;
  wanted_ = path;
  if (!QFileInfo(path).isFile()) {
    shown_.clear();
    say(QLatin1String(kNothingYet));
    return;
  }
  if (watcher_.isRunning()) return;  // prepared() starts the last one asked for
  if (path == shown_ && QFileInfo(path).lastModified() == shownTime_ && proxies_->isChecked() == shownProxies_ &&
      state_ == QLatin1String("ready"))
    return;
  message_->setText(QStringLiteral("Reading %1...").arg(QFileInfo(path).fileName()));
  const QString glb = exports_.filePath(QStringLiteral("model-%1.glb").arg(++serial_));
  watcher_.setFuture(QtConcurrent::run(prepareModel, path, glb, proxies_->isChecked()));
}

void ModelView::prepared() {
  const PreparedModel m = watcher_.result();
  // What was asked for while this one was made wins.
  if (m.source != wanted_ || m.proxies != proxies_->isChecked()) {
    showModel(wanted_);
    return;
  }
  shown_ = m.source;
  shownTime_ = QFileInfo(m.source).lastModified();
  shownProxies_ = m.proxies;
  if (m.glb.isEmpty()) {
    state_ = m.error;
    say(QStringLiteral("No 3-D view of %1: %2").arg(QFileInfo(m.source).fileName(), m.error));
    emit modelShown(false);
    return;
  }
  ensureScene();
  QQuickItem* root = scene_->rootObject();
  if (!root) {
    say(QStringLiteral("The 3-D view could not start: %1").arg(state_));
    emit modelShown(false);
    return;
  }
  root->setProperty("viewState", QStringLiteral("empty"));
  root->setProperty("points", m.points);
  root->setProperty("modelSource", QUrl::fromLocalFile(m.glb));
  pages_->setCurrentWidget(scene_);
}

void ModelView::sceneStateChanged() {
  state_ = scene_->rootObject()->property("viewState").toString();
  if (state_ == QLatin1String("empty")) return;
  const bool ok = state_ == QLatin1String("ready");
  if (!ok) say(QStringLiteral("No 3-D view: %1").arg(state_));
  emit modelShown(ok);
}

QString ModelView::state() const { return state_; }

QImage ModelView::grabScene() {
  if (!scene_ || pages_->currentWidget() != scene_) return {};
  return scene_->grabFramebuffer();
}

}  // namespace gmf::gui
