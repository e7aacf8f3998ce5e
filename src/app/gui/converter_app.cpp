#include "app/gui/converter_app.hpp"

#include <QGuiApplication>
#include <QScreen>

#include "app/gui/converter_window.hpp"
#include "app/gui/settings.hpp"
#include "app/gui/text.hpp"

namespace gmf::gui {

namespace {
Messages* orOwn(Messages* given, std::unique_ptr<Messages>& own) {
  if (given) return given;
  own = std::make_unique<Messages>();
  return own.get();
}
}  // namespace

ConverterApp::ConverterApp(Messages* messages)
    : messages_(*orOwn(messages, ownMessages_)),
      compiler_(std::make_unique<ConverterWindow>(Direction::Compile, messages_)),
      decompiler_(std::make_unique<ConverterWindow>(Direction::Decompile, messages_)) {
  for (ConverterWindow* w : {compiler_.get(), decompiler_.get()}) {
    connect(w, &ConverterWindow::switchRequested, this, [this, w] { switchFrom(*w); });
    connect(w, &ConverterWindow::closed, this, &ConverterApp::finished);
  }
}

ConverterApp::~ConverterApp() = default;

ConverterWindow& ConverterApp::window(Direction direction) {
  return direction == Direction::Compile ? *compiler_ : *decompiler_;
}

void ConverterApp::start() {
  compiler_->loadPaths();
  decompiler_->loadPaths();
  ConverterWindow& shown = lastUsed() == modeName(Direction::Decompile) ? *decompiler_ : *compiler_;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    shown.move(screen->availableGeometry().center() - shown.rect().center());
  shown.show();
}

void ConverterApp::switchFrom(ConverterWindow& from) {
  ConverterWindow& to = from.direction() == Direction::Compile ? *decompiler_ : *compiler_;
  storeLastUsed(to.direction());
  to.move(from.pos());
  to.show();
  from.hide();
  from.selectOwnMode();
  to.activateWindow();
}

int ConverterApp::runBatch(const QStringList& arguments) {
  if (arguments.size() != 1) {
    messages_.show(nullptr, QMessageBox::Warning,
                   QStringLiteral("gmfkit-gui converts one file at a time; it was given %1.").arg(arguments.size()));
    return 1;
  }
  const QString& argument = arguments.front();
  const auto job = batchJobFor(toPath(argument));
  if (!job) {
    messages_.show(nullptr, QMessageBox::Warning,
                   QStringLiteral("%1: not a GMF file name: a document's name holds \"_txt\", a binary "
                                  "file's name \".gmf\".")
                       .arg(argument));
    return 1;
  }
  // A batch decompile leaves the program in decompile mode for the next start; a compile leaves
  // the mode as it was.
  if (job->direction == Direction::Decompile) storeLastUsed(Direction::Decompile);
  ConverterWindow& w = window(job->direction);
  w.setPaths(fromPath(job->source), fromPath(job->destination));
  if (!w.convert().ok) return 1;
  if (job->direction == Direction::Compile)
    messages_.show(nullptr, QMessageBox::Information, QStringLiteral("Component Compiled Successfully"));
  return 0;
}

}  // namespace gmf::gui
