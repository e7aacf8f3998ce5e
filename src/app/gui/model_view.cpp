/*
 * Turns a chosen file into a temporary glTF export on a worker thread and shows it in a Qt Quick
 * scene, or shows a message in its place. showModel() notes the request and starts prepareModel();
 * the watcher brings the result back to prepared() on the window's thread, which hands it to the
 * QML root. The root's viewState then comes back through sceneStateChanged(), which emits
 * modelShown. The graphics API is settled once, through available() in the constructor, and so
 * before ensureScene() makes the first Qt Quick widget.
 */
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
#include <QQuickWindow>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/gui/conversion.hpp"
#include "app/gui/settings.hpp"
#include "app/gui/text.hpp"
#include "export/gltf.hpp"
#include "model/model.hpp"

#ifdef Q_OS_WIN
#include <d3d11.h>
#include <windows.h>
#endif

namespace gmf::gui {

namespace {

const char* const kNoOpenGl =
    "The 3-D view needs OpenGL, which this system does not offer; the converter works as usual.";
const char* const kNothingYet = "Choose a source file to see its model here.";

#ifdef Q_OS_WIN
// Wine's ntdll exports wine_get_version, which the one in Windows does not have.
bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Whether Direct3D 11 can make a device here and compile shaders (Qt compiles the view's at run
// time through d3dcompiler_47.dll). Loaded, not linked, so that the program starts without them.
bool direct3d11Works() {
  const HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
  if (!compiler) return false;
  FreeLibrary(compiler);
  const HMODULE d3d = LoadLibraryW(L"d3d11.dll");
  if (!d3d) return false;
  using Create = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                                  UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);
  const auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(d3d, "D3D11CreateDevice")));
  // No device asked for: only whether one could be made.
  const bool ok = create && SUCCEEDED(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, nullptr, nullptr, nullptr));
  // Released only after the call, since create points into this library.
  FreeLibrary(d3d);
  return ok;
}
#endif

const char* const kOpenGlSetting = "OpenGL";

}  // namespace

// The first call decides and later calls return the same object, so a setting stored while the
// program runs counts from the next start. The first match wins: the environment variable, the
// stored choice, wine, a failed Direct3D 11 trial, then Direct3D 11.
const ViewGraphics& viewGraphicsChoice() {
  static const ViewGraphics choice = [] {
    ViewGraphics g;
#ifdef Q_OS_WIN
    // Other values of the variable are passed over and the checks below decide. "d3d11" and "d3d"
    // select Direct3D 11, the other three OpenGL.
    const QByteArray asked = qgetenv("QSG_RHI_BACKEND");
    if (asked == "opengl" || asked == "gl" || asked == "gles2" || asked == "d3d11" || asked == "d3d") {
      g.openGl = !asked.startsWith("d3d");
      g.why = QStringLiteral("QSG_RHI_BACKEND=%1").arg(QString::fromLatin1(asked));
    } else if (viewGraphics() == QLatin1String(kOpenGlSetting)) {
      g.openGl = true;
      g.why = QStringLiteral("as chosen");
    } else if (underWine()) {
      g.openGl = true;
      g.why = QStringLiteral("under wine");
    } else if (!direct3d11Works()) {
      g.openGl = true;
      g.why = QStringLiteral("Direct3D 11 is not available");
    } else {
      g.openGl = false;
    }
    // Qt heeds this only before the first Qt Quick window is made.
    QQuickWindow::setGraphicsApi(g.openGl ? QSGRendererInterface::OpenGL : QSGRendererInterface::Direct3D11);
#endif
    g.name = g.openGl ? QStringLiteral("OpenGL") : QStringLiteral("Direct3D 11");
    return g;
  }();
  return choice;
}

QString graphicsStatus() {
#ifdef Q_OS_WIN
  const ViewGraphics& g = viewGraphicsChoice();
  if (!ModelView::available()) return QStringLiteral("No 3-D view (%1 does not start).").arg(g.name);
  return g.why.isEmpty() ? QStringLiteral("3-D view: %1.").arg(g.name)
                         : QStringLiteral("3-D view: %1 (%2).").arg(g.name, g.why);
#else
  return {};
#endif
}

// Runs on a pool thread, so it touches no widget and returns everything by value. An empty glb
// tells prepared() that it failed, with the reason in error.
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
    // glb may already be set when reading the model throws; clearing it makes this a failure like
    // a refused export.
    m.glb.clear();
    m.error = displayText(e.what());
  }
  return m;
}

// findChildren searches the whole tree below o, not just its direct children; a null o gives an
// empty list.
QVariantList SceneTools::descendants(QObject* o) const {
  QVariantList out;
  if (!o) return out;
  for (QObject* c : o->findChildren<QObject*>()) out.push_back(QVariant::fromValue(c));
  return out;
}

// For OpenGL, the proof is a context made current on an offscreen surface. Call it first on the
// GUI thread, as the constructor does, because Qt allows such a surface to be created only there.
// GMFKIT_NO_3D turns the view off by being set, whatever its value.
bool ModelView::available() {
  static const bool yes = [] {
    if (qEnvironmentVariableIsSet("GMFKIT_NO_3D")) return false;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
    if (!viewGraphicsChoice().openGl) return true;  // Direct3D 11, tried just before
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
#ifdef Q_OS_WIN
  // The way out where Direct3D 11 draws nothing: OpenGL from the next start.
  openGl_ = new QCheckBox(QStringLiteral("&OpenGL"), this);
  openGl_->setObjectName(QStringLiteral("chkOpenGL"));
  openGl_->setToolTip(QStringLiteral("Draw the 3-D view with OpenGL instead of Direct3D 11 from the next start, "
                                     "for where Direct3D shows nothing"));
  showGraphicsSetting();
  connect(openGl_, &QCheckBox::toggled, this, [this](bool on) {
    // Unticking stores an empty text, which removes the setting and leaves the next start to
    // choose by itself.
    storeViewGraphics(on ? QString::fromLatin1(kOpenGlSetting) : QString());
    const QString next = on ? QStringLiteral("OpenGL") : QStringLiteral("Direct3D 11 where it works");
    emit graphicsNote(QStringLiteral("%1 From the next start: %2.").arg(graphicsStatus(), next));
  });
  top->addWidget(openGl_);
#endif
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
  // Before a first model is shown there is nothing to redo here; if an export is running,
  // prepared() notices the changed box and starts again.
  connect(proxies_, &QCheckBox::toggled, this, [this] {
    if (!shown_.isEmpty()) showModel(shown_);
  });
  connect(&watcher_, &QFutureWatcher<PreparedModel>::finished, this, &ModelView::prepared);
}

// The running export writes into exports_, whose folder is deleted with this object, so closing
// waits for it to end.
ModelView::~ModelView() { watcher_.waitForFinished(); }

void ModelView::showGraphicsSetting() {
  if (!openGl_) return;
  // Otherwise setChecked would fire toggled, which stores the setting again and emits another
  // graphicsNote.
  const QSignalBlocker quiet(openGl_);
  openGl_->setChecked(viewGraphics() == QLatin1String(kOpenGlSetting));
}

void ModelView::say(const QString& text) {
  message_->setText(text);
  pages_->setCurrentWidget(message_);
}

// Called by prepared() once an export has succeeded, so a window that never shows a model never
// starts the graphics. If the QML fails to load, scene_ stays set without a root object, and
// prepared() reports the errors kept in state_.
void ModelView::ensureScene() {
  if (scene_) return;
  scene_ = new QQuickWidget(this);
  scene_->setObjectName(QStringLiteral("quickModel"));
  scene_->setResizeMode(QQuickWidget::SizeRootObjectToView);
  scene_->setMinimumSize(200, 150);
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setSamples(4);
  scene_->setFormat(format);
  // Set before setSource(), so the QML finds sceneTools when it is first evaluated. scene_ owns
  // the object.
  scene_->rootContext()->setContextProperty(QStringLiteral("sceneTools"), new SceneTools(scene_));
  // Without a handler Qt ends the program when the graphics do not start; here the pane says so, and
  // on Windows the next start takes OpenGL.
  connect(scene_, &QQuickWidget::sceneGraphError, this, [this](QQuickWindow::SceneGraphError, const QString& why) {
    state_ = why;
    QString text = QStringLiteral("The 3-D view could not start %1: %2").arg(viewGraphicsChoice().name, why);
#ifdef Q_OS_WIN
    if (!viewGraphicsChoice().openGl) {
      storeViewGraphics(QString::fromLatin1(kOpenGlSetting));
      showGraphicsSetting();
      text += QStringLiteral("\nFrom the next start it draws with OpenGL.");
      emit graphicsNote(QStringLiteral("3-D view: Direct3D 11 failed; OpenGL from the next start."));
    }
#endif
    say(text);
    emit modelShown(false);
  });
  scene_->setSource(QUrl(QStringLiteral("qrc:/gmfkit/model_view.qml")));
  pages_->addWidget(scene_);
  if (QQuickItem* root = scene_->rootObject()) {
    // Connected by name, so sceneStateChanged() must stay a declared slot.
    QQmlProperty(root, QStringLiteral("viewState")).connectNotifySignal(this, SLOT(sceneStateChanged()));
  } else {
    QStringList errors;
    for (const QQmlError& e : scene_->errors()) errors << e.toString();
    state_ = errors.join(QLatin1Char('\n'));
  }
}

// At most one export runs at a time. If B and then C are asked for while A is being made, only
// wanted_ changes; prepared() then drops A and starts C, and B is never exported.
void ModelView::showModel(const QString& path) {
  if (!available()) return;
  wanted_ = path;
  if (!QFileInfo(path).isFile()) {
    // Forgetting the shown file makes a later request for it export it again.
    shown_.clear();
    say(QLatin1String(kNothingYet));
    return;
  }
  if (watcher_.isRunning()) return;  // prepared() starts the last one asked for
  // The state is part of the test so that a file that failed is tried again even when unchanged.
  if (path == shown_ && QFileInfo(path).lastModified() == shownTime_ && proxies_->isChecked() == shownProxies_ &&
      state_ == QLatin1String("ready"))
    return;
  // Only the text changes, not the page, so a model already in view stays there while the next is
  // made.
  message_->setText(QStringLiteral("Reading %1...").arg(QFileInfo(path).fileName()));
  // A new number each time gives the QML a URL it has not seen and keeps the export from
  // overwriting a file the scene may still be using.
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
  // Noted for a failed export too, so that toggling the proxies box tries the file again.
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
  // Going back to "empty" first makes the next "ready" a change: a property set to the value it
  // already has sends no notify signal, and modelShown would not be emitted for a second model.
  root->setProperty("viewState", QStringLiteral("empty"));
  root->setProperty("points", m.points);
  root->setProperty("modelSource", QUrl::fromLocalFile(m.glb));
  pages_->setCurrentWidget(scene_);
}

void ModelView::sceneStateChanged() {
  state_ = scene_->rootObject()->property("viewState").toString();
  // This is prepared()'s own reset, not an outcome. Anything other than "ready" after it is taken
  // as the error text.
  if (state_ == QLatin1String("empty")) return;
  const bool ok = state_ == QLatin1String("ready");
  if (!ok) say(QStringLiteral("No 3-D view: %1").arg(state_));
  emit modelShown(ok);
}

QString ModelView::state() const { return state_; }

// A scene hidden behind the message page counts as nothing shown, even if it still holds an
// earlier model.
QImage ModelView::grabScene() {
  if (!scene_ || pages_->currentWidget() != scene_) return {};
  return scene_->grabFramebuffer();
}

}  // namespace gmf::gui
