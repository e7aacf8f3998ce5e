#include "app/gui/converter_app.hpp"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <thread>

#include "app/gui/converter_window.hpp"
#ifdef GMFKIT_3D_VIEW
#include "app/gui/model_view.hpp"
#endif
#include "app/gui/settings.hpp"
#include "app/gui/text.hpp"
#include "files/workers.hpp"
#include "import/save_import.hpp"

namespace gmf::gui {

namespace {
Messages* orOwn(Messages* given, std::unique_ptr<Messages>& own) {
  if (given) return given;
  own = std::make_unique<Messages>();
  return own.get();
}

QString backupNote(const ConversionResult& r) {
  if (r.outcome.backup.empty()) return {};
  return QStringLiteral("\n\nThe file it replaced was kept as %1.").arg(fromPath(r.outcome.backup));
}
}  // namespace

// The order of the members matters: ownMessages_ is declared before messages_, so orOwn can fill
// it while messages_ is being bound, and the windows, declared last, are destroyed before the
// Messages they refer to.
ConverterApp::ConverterApp(Messages* messages)
    : messages_(*orOwn(messages, ownMessages_)),
      compiler_(std::make_unique<ConverterWindow>(Direction::Compile, messages_)),
      decompiler_(std::make_unique<ConverterWindow>(Direction::Decompile, messages_)) {
  for (ConverterWindow* w : {compiler_.get(), decompiler_.get()}) {
    connect(w, &ConverterWindow::switchRequested, this, [this, w] { switchFrom(*w); });
    connect(w, &ConverterWindow::closed, this, &ConverterApp::finished);
  }
}

// Defined here, where ConverterWindow is a complete type; unique_ptr needs that to delete it, and
// the header only declares the class.
ConverterApp::~ConverterApp() = default;

ConverterWindow& ConverterApp::window(Direction direction) {
  return direction == Direction::Compile ? *compiler_ : *decompiler_;
}

void ConverterApp::start() {
#ifdef GMFKIT_3D_VIEW
  // Only an interactive start shows models; a batch conversion has no window to show them in.
  ModelView* views[2] = {};
  ConverterWindow* windows[2] = {compiler_.get(), decompiler_.get()};
  for (int i = 0; i < 2; ++i) {
    views[i] = new ModelView;
    windows[i]->setSidePane(views[i]);
    windows[i]->setStatusNote(graphicsStatus());
    connect(windows[i], &ConverterWindow::modelChosen, views[i], &ModelView::showModel);
  }
  // Both windows say what the view's graphics are; a choice made in one shows in the other.
  for (int i = 0; i < 2; ++i) {
    connect(views[i], &ModelView::graphicsNote, this, [windows](const QString& note) {
      for (ConverterWindow* w : windows) w->setStatusNote(note);
    });
    connect(views[i], &ModelView::graphicsNote, views[1 - i], &ModelView::showGraphicsSetting);
  }
#endif
  compiler_->loadPaths();
  decompiler_->loadPaths();
  ConverterWindow& shown = lastUsed() == modeName(Direction::Decompile) ? *decompiler_ : *compiler_;
  if (!shown.restoreGeometry(storedGeometry())) {
    // Room for a whole path and a screenful of log; never more than the screen.
    QSize size(1000, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect room = screen->availableGeometry();
      size = size.boundedTo(room.size() * 0.9).expandedTo(shown.minimumSizeHint());
      shown.resize(size);
      shown.move(room.center() - shown.rect().center());
    } else {
      shown.resize(size);
    }
  }
  shown.show();
}

void ConverterApp::switchFrom(ConverterWindow& from) {
  ConverterWindow& to = from.direction() == Direction::Compile ? *decompiler_ : *compiler_;
  storeLastUsed(to.direction());
  to.restoreGeometry(from.saveGeometry());
  to.show();
  from.hide();
  // The click that led here checked the other mode's button in this window; it is set back for the
  // next time the window is shown.
  from.selectOwnMode();
  to.activateWindow();
}

int ConverterApp::runBatch(const QString& argument) {
  // Stored absolute, so that the next start from another folder still finds it.
  const QString absolute = QDir::toNativeSeparators(QFileInfo(pathFromUserText(argument)).absoluteFilePath());
  // A glTF goes by its first bytes, whatever its name, as on the command line.
  if (gltfimport::isToImport(toPath(absolute))) {
    Workers workers(std::max(1u, std::thread::hardware_concurrency()));
    const gltfimport::DroppedImport o = gltfimport::importDropped(toPath(absolute), &workers);
    messages_.show(nullptr, o.ok ? QMessageBox::Information : QMessageBox::Warning, displayText(o.message));
    return o.ok ? 0 : 1;
  }
  const auto job = batchJobFor(toPath(absolute));
  if (!job) {
    messages_.show(nullptr, QMessageBox::Warning,
                   QStringLiteral("%1: cannot tell the direction: the file name holds neither \"_txt\" nor \".gmf\".")
                       .arg(absolute));
    return 1;
  }
  // A batch decompile leaves the program in decompile mode for the next start; a compile leaves
  // the mode as it was.
  if (job->direction == Direction::Decompile) storeLastUsed(Direction::Decompile);
  ConverterWindow& w = window(job->direction);
  w.setPaths(fromPath(job->source), fromPath(job->destination));
  const ConversionResult r = w.convert(false);
  if (r.ending == Ending::Failed) return 1;
  if (job->direction == Direction::Compile)
    messages_.show(nullptr, QMessageBox::Information,
                   QStringLiteral("Component Compiled Successfully\n\n%1 was written.").arg(fromPath(job->destination)) +
                       backupNote(r));
  else if (!r.outcome.backup.empty())
    messages_.show(nullptr, QMessageBox::Information,
                   QStringLiteral("%1 was written.").arg(fromPath(job->destination)) + backupNote(r));
  return 0;
}

}  // namespace gmf::gui
