#include "app/gui/converter_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "app/gui/about_box.hpp"
#include "app/gui/drop_plan.hpp"
#include "app/gui/file_common_dialog.hpp"
#include "app/gui/hidden_text.hpp"
#include "app/gui/log_view.hpp"
#include "app/gui/messages.hpp"
#include "app/gui/settings.hpp"
#include "app/gui/text.hpp"
#include "files/paths.hpp"
#include "files/save_file.hpp"
#include "format/real_text.hpp"
#include "import/save_import.hpp"

namespace gmf::gui {

namespace fs = std::filesystem;

namespace {

// Without the application's name: the platform adds its display name to every title, as its desktop
// shows it ("Compile a GMF document — gmfkit" on Linux, " - gmfkit" on Windows, nothing on macOS).
constexpr auto kCompilerTitle = scrambled("Compile a GMF document");
constexpr auto kDecompilerTitle = scrambled("Decompile a GMF file");

// Captions and patterns alternate between the bars. The pattern *.gmf also matches names ending in
// _txt.gmf, so the binary filter lists documents as well.
const char* const kDocumentFilter = "GMF documents|*_txt.gmf|All files|*";
const char* const kBinaryFilter = "GMF binaries|*.gmf|All files|*";

// Typed names get the extension the naming rule looks for, which is case-sensitive here.
#ifdef Q_OS_WIN
const char* const kDefaultExtension = "GMF";
#else
const char* const kDefaultExtension = "gmf";
#endif

// The game's sample arena, where the game is installed in its usual place; elsewhere nothing, so
// that a first start never offers a path that cannot exist on this machine.
QString defaultPath(bool document) {
#ifdef Q_OS_WIN
  const QString folder = QStringLiteral("C:\\Robot Arena 2\\Arenas\\dummy\\");
  // The trailing backslash in folder lets the file name be appended directly.
  if (QFileInfo(folder).isDir())
    return folder + (document ? QStringLiteral("dummy_txt.gmf") : QStringLiteral("dummy.gmf"));
#else
  Q_UNUSED(document);
#endif
  return {};
}

// The hidden number fields hold any text; it is read the way a document's numbers are.
int64_t numberIn(const QLineEdit* field) {
  // NaN has to become 0 before the clamp, which would pass it through to an integer cast that is
  // undefined for it. The bounds keep the value where a double still holds whole numbers exactly
  // and the cast fits: 1e20 becomes 1e15.
  double v = parseNumber(field->text().toStdString());
  if (std::isnan(v)) v = 0;
  return int64_t(roundHalfEven(std::clamp(v, -1e15, 1e15)));
}

QString nameOf(const fs::path& p) { return fromPath(p.filename()); }

// The folder part of a path text that names an existing folder; empty otherwise.
QString existingFolderOf(const QString& pathText) {
  if (pathText.isEmpty()) return {};
  // A relative path is refused because it would be resolved against the working directory. The
  // file itself need not exist: /a/b/new.gmf gives /a/b as long as that folder does.
  const QFileInfo info(pathFromUserText(pathText));
  if (!info.isAbsolute()) return {};
  if (info.isDir()) return info.absoluteFilePath();
  return info.absoluteDir().exists() ? info.absolutePath() : QString();
}

}  // namespace

// lstActions as the drivers' progress log. Long conversions let the window repaint between lines.
class ConverterWindow::ListLog final : public ProgressLog {
 public:
  explicit ListLog(QListWidget& list) : list_(list) { sincePaint_.start(); }
  void clear() override { list_.clear(); }
  void add(std::string_view line) override {
    list_.addItem(displayText(line));
    // At most one repaint per 50 ms, so a long log does not slow the conversion down. Lines added
    // in between appear with the next repaint or when the conversion ends. processEvents delivers
    // input too, which is why convert() sets the window busy before it hands this log out.
    if (sincePaint_.elapsed() >= 50) {
      list_.scrollToBottom();
      QCoreApplication::processEvents();
      sincePaint_.restart();
    }
  }

 private:
  QListWidget& list_;
  QElapsedTimer sincePaint_;
};

// messages is kept by reference and must outlive the window.
ConverterWindow::ConverterWindow(Direction direction, Messages& messages, QWidget* parent)
    : QWidget(parent, Qt::Window), direction_(direction), messages_(messages) {
  setObjectName(direction == Direction::Compile ? QStringLiteral("frmCompiler") : QStringLiteral("frmDecompiler"));
  const std::string_view title = direction == Direction::Compile ? kCompilerTitle.view() : kDecompilerTitle.view();
  setWindowTitle(QString::fromLatin1(unscrambleText(title, kTitleOffset).c_str()));
  setAcceptDrops(true);
  buildControls();
}

ConverterWindow::~ConverterWindow() = default;

// Called once, from the constructor. The widgets get this window or one of its children as parent,
// so Qt deletes them with it.
void ConverterWindow::buildControls() {
  const bool compiler = direction_ == Direction::Compile;
  auto* layout = new QVBoxLayout(this);

  auto* frame = new QGroupBox(QStringLiteral("Data Files"), this);
  frame->setObjectName(QStringLiteral("frmFrames"));
  auto* grid = new QGridLayout(frame);
  grid->setColumnStretch(1, 1);
  layout->addWidget(frame);

  const QIcon folder = style()->standardIcon(QStyle::SP_DirOpenIcon);
  // Makes one row of label, field and browse button and wires it up; row 0 is the source and row 1
  // the destination. field and button are references to the members, so the members are set by the
  // call, while the slots capture the pointer's value.
  auto pathRow = [&](int row, const QString& caption, QLineEdit*& field, QPushButton*& button, const char* fieldName,
                     const char* buttonName, const QKeySequence& keys, const QString& tip) {
    auto* label = new QLabel(caption, frame);
    label->setObjectName(QStringLiteral("lbl%1").arg(row));
    field = new QLineEdit(defaultPath(compiler == (row == 0)), frame);
    field->setObjectName(QLatin1String(fieldName));
    field->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    field->setToolTip(field->text());
    label->setBuddy(field);
    button = new QPushButton(frame);
    button->setObjectName(QLatin1String(buttonName));
    button->setIcon(folder);
    button->setToolTip(QStringLiteral("%1 (%2)").arg(tip, keys.toString(QKeySequence::NativeText)));
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    grid->addWidget(button, row, 2);
    // Connected after the field has received its default text, so a default that was merely
    // offered is not stored.
    connect(field, &QLineEdit::textChanged, this, [this, row, field](const QString& text) {
      storePath(direction_, row == 0 ? QStringLiteral("Input") : QStringLiteral("Output"), text);
      field->setToolTip(text);
    });
    connect(field, &QLineEdit::editingFinished, this, [this, field] { tidyField(field); });
    // cmdConvert_ does not exist yet at this point; the slot reads the member when Return is
    // pressed. It is needed because a default button answers Return by itself only inside a
    // dialog.
    connect(field, &QLineEdit::returnPressed, this, [this] { cmdConvert_->click(); });
    connect(button, &QPushButton::clicked, this, [this, row] { browse(row == 0); });
  };
  pathRow(0, QStringLiteral("&Source:"), txtSource_, cmdSource_, "txtSource", "cmdSource",
          QKeySequence(Qt::CTRL | Qt::Key_O), QStringLiteral("Choose the source file"));
  pathRow(1, QStringLiteral("&Destination:"), txtDestination_, cmdDest_, "txtDestination", "cmdDest",
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), QStringLiteral("Choose the destination file"));
  // The source uses textChanged, so text set by code moves the destination too. The destination
  // uses textEdited, which setText does not emit, so a proposal written by sourceChanged is not
  // mistaken for the user's typing.
  connect(txtSource_, &QLineEdit::textChanged, this, &ConverterWindow::sourceChanged);
  connect(txtDestination_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Typing a destination of one's own stops it following; emptying it lets it follow again.
    destinationFollows_ = text.isEmpty() || text == proposedDestination(direction_, txtSource_->text());
  });

  split_ = new QSplitter(Qt::Horizontal, this);
  split_->setObjectName(QStringLiteral("splitView"));
  // Neither pane can be dragged down to nothing, so the log stays visible beside the side pane.
  split_->setChildrenCollapsible(false);
  auto* logPane = new QWidget(split_);
  auto* logLayout = new QVBoxLayout(logPane);
  logLayout->setContentsMargins(0, 0, 0, 0);
  auto* logLabel = new QLabel(QStringLiteral("Progress &log:"), logPane);
  logLabel->setObjectName(QStringLiteral("lblLog"));
  lstActions_ = new LogView(logPane);
  lstActions_->setObjectName(QStringLiteral("lstActions"));
  lstActions_->setMinimumHeight(fontMetrics().height() * 8);
  logLabel->setBuddy(lstActions_);
  logLayout->addWidget(logLabel);
  logLayout->addWidget(lstActions_);
  split_->addWidget(logPane);
  // The stretch of 1 gives the splitter the extra height when the window grows.
  layout->addWidget(split_, 1);

  auto* buttons = new QHBoxLayout;
  auto* modes = new QVBoxLayout;
  const QString modeCaptions[2] = {QStringLiteral("Co&mpile"), QStringLiteral("D&ecompile")};
  for (int i = 0; i < 2; ++i) {
    cmdOption_[i] = new QRadioButton(modeCaptions[i], this);
    cmdOption_[i]->setObjectName(QStringLiteral("cmdOption%1").arg(i));
    modes->addWidget(cmdOption_[i]);
  }
  selectOwnMode();
  // Only the other mode's button acts; clicking the own one changes nothing.
  connect(cmdOption_[compiler ? 1 : 0], &QRadioButton::clicked, this, [this] {
    if (isVisible()) emit switchRequested();
  });
  buttons->addLayout(modes);
  buttons->addStretch(1);

  cmdAbout_ = new QPushButton(QStringLiteral("&About"), this);
  cmdAbout_->setObjectName(QStringLiteral("cmdAbout"));
  cmdAbout_->setToolTip(QStringLiteral("About gmfkit (F1)"));
  connect(cmdAbout_, &QPushButton::clicked, this, &ConverterWindow::showAbout);
  connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, cmdAbout_, &QPushButton::click);
  buttons->addWidget(cmdAbout_);

  cmdConvert_ = new QPushButton(compiler ? QStringLiteral("&Compile") : QStringLiteral("De&compile"), this);
  cmdConvert_->setObjectName(QStringLiteral("cmdConvert"));
  cmdConvert_->setDefault(true);
  const QKeySequence convertKeys(Qt::CTRL | Qt::Key_Return);
  cmdConvert_->setToolTip(QStringLiteral("Convert the source into the destination (%1)")
                              .arg(convertKeys.toString(QKeySequence::NativeText)));
  connect(cmdConvert_, &QPushButton::clicked, this, [this] { convert(); });
  // Return on the main keyboard and Enter on the keypad are different keys to Qt, so each gets its
  // own shortcut. While the window is busy the shortcut does nothing, because click() ignores a
  // disabled button.
  for (const QKeySequence& keys : {convertKeys, QKeySequence(Qt::CTRL | Qt::Key_Enter)})
    connect(new QShortcut(keys, this), &QShortcut::activated, cmdConvert_, &QPushButton::click);
  buttons->addWidget(cmdConvert_);
  layout->addLayout(buttons);

  status_ = QStringLiteral("gmfkit " GMFKIT_VERSION ", built " GMFKIT_BUILD_DATE
                           ". Drop files or folders here to convert them by their names.");
  lbl2_ = new QLabel(status_, this);
  lbl2_->setObjectName(QStringLiteral("lbl2"));
  lbl2_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  lbl2_->setWordWrap(true);
  layout->addWidget(lbl2_);

  QWidget* const order[] = {txtSource_, cmdSource_, txtDestination_, cmdDest_, lstActions_,
                            cmdOption_[0], cmdOption_[1], cmdAbout_, cmdConvert_};
  for (size_t i = 0; i + 1 < std::size(order); ++i)
    setTabOrder(order[i], order[i + 1]);

  if (!compiler) return;
  lstDifferences_ = new QListWidget(this);
  lstDifferences_->setObjectName(QStringLiteral("lstDifferences"));
  auto* label1 = new QLabel(QStringLiteral("Currently uncompilable data:"), this);
  label1->setObjectName(QStringLiteral("Label1"));
  txtStart_ = new QLineEdit(QStringLiteral("1"), this);
  txtStart_->setObjectName(QStringLiteral("txtStart"));
  txtAmount_ = new QLineEdit(QStringLiteral("50"), this);
  txtAmount_->setObjectName(QStringLiteral("txtAmount"));
  auto* cmdList = new QPushButton(QStringLiteral("List"), this);
  cmdList->setObjectName(QStringLiteral("cmdList"));
  connect(cmdList, &QPushButton::clicked, this, &ConverterWindow::listDifferences);
  // A child hidden explicitly stays hidden when its window is shown. These widgets are in no
  // layout, and without a focus policy the Tab key passes them by.
  for (QWidget* w : std::initializer_list<QWidget*>{lstDifferences_, label1, txtStart_, txtAmount_, cmdList}) {
    w->hide();
    w->setFocusPolicy(Qt::NoFocus);
  }
}

// Expects the log pane at index 0, where buildControls put it, and the new pane at index 1, so it
// is meant to be called once. The factors 2 and 3 favour the side pane when width is shared out.
void ConverterWindow::setSidePane(QWidget* pane) {
  split_->addWidget(pane);
  split_->setStretchFactor(0, 2);
  split_->setStretchFactor(1, 3);
}

void ConverterWindow::setStatusNote(const QString& note) {
  // Built from status_ rather than from the label's present text, so a new note replaces the last
  // one instead of adding to it.
  lbl2_->setText(note.isEmpty() ? status_ : status_ + QLatin1Char(' ') + note);
}

void ConverterWindow::loadPaths() {
  // Restoring is not a change: nothing is stored that was not stored before.
  for (auto [field, key] : {std::pair{txtSource_, "Input"}, std::pair{txtDestination_, "Output"}}) {
    // Blocking the signals also silences the tooltip update and sourceChanged, so the tooltip is
    // set by hand here and the destination is not overwritten by a proposal while the source is
    // being restored.
    const QSignalBlocker quiet(field);
    field->setText(storedPath(direction_, QLatin1String(key), field->text()));
    field->setToolTip(field->text());
  }
  const QString destination = txtDestination_->text();
  // Whether the destination follows is not stored but worked out again: it does when it is empty
  // or equals what the rule proposes for the restored source.
  destinationFollows_ = destination.isEmpty() || destination == proposedDestination(direction_, txtSource_->text());
  if (!txtSource_->text().isEmpty()) emit modelChosen(txtSource_->text());
}

void ConverterWindow::setPaths(const QString& source, const QString& destination) {
  // The source goes first. Its change may write a proposed destination, which the next line then
  // replaces; in the other order the proposal could overwrite the destination that was asked for.
  txtSource_->setText(source);
  txtDestination_->setText(destination);
  destinationFollows_ = destination.isEmpty() || destination == proposedDestination(direction_, source);
}

QString ConverterWindow::source() const { return txtSource_->text(); }
QString ConverterWindow::destination() const { return txtDestination_->text(); }

void ConverterWindow::selectOwnMode() { cmdOption_[direction_ == Direction::Compile ? 0 : 1]->setChecked(true); }

void ConverterWindow::sourceChanged(const QString& text) {
  // Runs at each change of the source, so the destination keeps pace with typing. Setting it emits
  // textChanged, which stores it as well.
  if (destinationFollows_) txtDestination_->setText(proposedDestination(direction_, pathFromUserText(text)));
}

void ConverterWindow::tidyField(QLineEdit* field) {
  const QString tidy = pathFromUserText(field->text());
  // The field is set only when tidying changes it, which spares the cursor position and a needless
  // round of signals. For the source, setText also brings a following destination up to date.
  if (tidy != field->text()) {
    field->setText(tidy);
    // setText does not emit textEdited, so the handler that keeps this flag does not run and the
    // flag is worked out here.
    if (field == txtDestination_)
      destinationFollows_ = tidy.isEmpty() || tidy == proposedDestination(direction_, txtSource_->text());
  }
  // A source that is half typed or names no existing file is not announced.
  if (field == txtSource_ && !tidy.isEmpty() && QFileInfo(tidy).isFile()) emit modelChosen(tidy);
}

void ConverterWindow::setBusy(bool busy) {
  // Disabling the controls stops clicks and the shortcuts that click them. Drops and closing do
  // not pass through these controls, so their handlers test busy_ themselves.
  busy_ = busy;
  for (QWidget* w : std::initializer_list<QWidget*>{txtSource_, txtDestination_, cmdSource_, cmdDest_, cmdOption_[0],
                                                    cmdOption_[1], cmdAbout_, cmdConvert_})
    w->setEnabled(!busy);
}

// Asked after a failure to decide which field gets the focus. The destination is blamed when it is
// a folder, when its folder is missing or not writable, or when the file exists but cannot be
// written; otherwise the source is.
bool ConverterWindow::destinationAtFault() const {
  const QFileInfo destination(txtDestination_->text());
  const QFileInfo folder(destination.absolutePath());
  return destination.isDir() || !folder.isDir() || !folder.isWritable() ||
         (destination.exists() && !destination.isWritable());
}

ConversionResult ConverterWindow::convert(bool interactive) {
  tidyField(txtSource_);
  tidyField(txtDestination_);
  // A window that is not shown makes no sensible parent for a message box, so the box then gets
  // none.
  QWidget* owner = isVisible() ? this : nullptr;
  ConversionResult r;
  // The source is checked first: with both fields empty, the message and the focus are about the
  // source.
  QLineEdit* missing = txtSource_->text().isEmpty() ? txtSource_ : txtDestination_->text().isEmpty() ? txtDestination_ : nullptr;
  if (missing) {
    r.outcome.message = missing == txtSource_ ? "No source file: type its path, choose it with the button beside it or drop it on the window."
                                              : "No destination file: type its path or choose it with the button beside it.";
    messages_.show(owner, QMessageBox::Warning, QString::fromUtf8(r.outcome.message.c_str()));
    missing->setFocus();
    return r;
  }
  const ConversionJob job{direction_, toPath(txtSource_->text()), toPath(txtDestination_->text())};
  const fs::path& dst = job.destination;
  ListLog log(*lstActions_);
  setBusy(true);
  try {
    // Compiling also needs the reference file. It is read inside the try block, so a reference
    // that cannot be read ends as a reported failure like any other.
    std::optional<fs::path> reference;
    if (direction_ == Direction::Compile) {
      reference = toPath(referencePath());
      reference_ = readWholeFile(*reference);
    }
    // Stays empty when not interactive, which tells the driver that there is nobody to ask.
    AskReplace ask;
    if (interactive) {
      ask = [this, owner](const fs::path& destination) {
        return messages_.askReplace(
            owner, QStringLiteral("%1 already exists and differs from what the conversion gives.\n\n"
                                  "Replace it (its text is kept as %2), keep it as it is, or cancel?")
                       .arg(fromPath(destination), nameOf(backupName(destination))));
      };
    }
    r = runConversion(job, WhenExists::Replace, log, ask, reference);
    // The output is kept beside reference_ so that listDifferences can compare the two later. The
    // old list is cleared even when this compile failed, so it cannot be taken for the new result.
    if (direction_ == Direction::Compile) {
      output_ = r.output;
      lstDifferences_->clear();
      if (r.ok()) lstDifferences_->addItem(displayText(r.outcome.differences));
    }
  } catch (const std::exception& e) {
    // Only the system can fail here (memory, the file system); still a failure the user must see.
    r = ConversionResult{};
    r.outcome.message = e.what();
  }
  // These three endings write nothing, so the log says why. The others need no line here: a
  // failure gets its message box below.
  switch (r.ending) {
    case Ending::Unchanged:
      lstActions_->addItem(QStringLiteral("%1 already held exactly this; left as it was").arg(nameOf(dst)));
      break;
    case Ending::Kept:
      lstActions_->addItem(QStringLiteral("%1 kept as it was; nothing written").arg(nameOf(dst)));
      break;
    case Ending::Cancelled:
      lstActions_->addItem(QStringLiteral("Cancelled; nothing written"));
      break;
    default:
      break;
  }
  if (!r.outcome.backup.empty())
    lstActions_->addItem(QStringLiteral("The previous %1 was kept as %2").arg(nameOf(dst), nameOf(r.outcome.backup)));
  lstActions_->scrollToBottom();
  // Must come before the focus is set below, since a disabled widget cannot take it.
  setBusy(false);
  if (r.ending == Ending::Failed) {
    messages_.show(owner, QMessageBox::Warning, displayText(r.outcome.message));
    (destinationAtFault() ? txtDestination_ : txtSource_)->setFocus();
  } else {
    cmdConvert_->setFocus();
    // Announced for a real conversion alone; when the destination was unchanged, kept or
    // cancelled, no file is new.
    if (r.ending == Ending::Converted) emit modelChosen(txtSource_->text());
  }
  return r;
}

// Works through planDrop's items in order and ends with a count. One failure does not stop the
// rest; a cancelled question does.
void ConverterWindow::convertDropped(const std::vector<fs::path>& paths) {
  if (busy_) return;
  const std::vector<DropItem> items = planDrop(paths);
  lstActions_->clear();
  setBusy(true);
  size_t converted = 0, kept = 0, failed = 0;
  // Both names go into a single arg call, which fills the placeholders in one pass; chained calls
  // would also replace a "%2" that happened to be part of the first file's name.
  const AskReplace ask = [this](const fs::path& destination) {
    return messages_.askReplace(
        this, QStringLiteral("%1 already exists and differs from what the conversion gives.\n\n"
                             "Replace it (its text is kept as %2), keep it as it is, or cancel the rest?")
                  .arg(fromPath(destination), nameOf(backupName(destination))));
  };
  for (const DropItem& item : items) {
    // planDrop has already given the reason for refusing this file; it is logged and counts as
    // failed.
    if (!item.skip.empty()) {
      lstActions_->addItem(displayText(item.skip));
      ++failed;
      continue;
    }
    const ConversionJob& job = item.job;
    if (item.import) {
      gltfimport::SaveSettings settings;
      settings.keepExisting = item.fromFolder;
      const gltfimport::SaveOutcome o = gltfimport::saveImport(job.source, job.destination, settings);
      QString line = fromPath(job.source) + QStringLiteral(": ");
      if (o.status == gltfimport::SaveStatus::Imported) {
        ++converted;
        line += QStringLiteral("imported to %1").arg(nameOf(job.destination));
        for (const gltfimport::ReplacedFile& f : o.replaced)
          if (!f.backup.empty())
            line += QStringLiteral("; the previous %1 was kept as %2").arg(nameOf(f.file), nameOf(f.backup));
      } else if (o.status == gltfimport::SaveStatus::Kept) {
        ++kept;
        line += QStringLiteral("%1 is already there; kept").arg(nameOf(job.destination));
      } else {
        ++failed;
        // The message replaces the whole line, path included, instead of being appended to it.
        line = displayText(o.message);
      }
      lstActions_->addItem(line);
      for (const std::string& w : o.warnings) lstActions_->addItem(displayText(w));
      lstActions_->scrollToBottom();
      QCoreApplication::processEvents();
      continue;
    }
    // The driver's own progress lines are dropped, so a converted file takes one line in the log.
    NullLog quiet;
    // A file found in a dropped folder never replaces an existing destination, while one dropped
    // by itself may, after the question. Dropping a large folder therefore does not bring up a
    // question for each file.
    const ConversionResult r =
        runConversion(job, item.fromFolder ? WhenExists::Keep : WhenExists::Replace, quiet, ask);
    const QString verb = job.direction == Direction::Compile ? QStringLiteral("compiled") : QStringLiteral("decompiled");
    QString line = fromPath(job.source) + QStringLiteral(": ");
    switch (r.ending) {
      case Ending::Converted:
        ++converted;
        line += QStringLiteral("%1 to %2").arg(verb, nameOf(job.destination));
        break;
      // Counted as converted, because the destination holds the right content.
      case Ending::Unchanged:
        ++converted;
        line += QStringLiteral("%1 already held exactly this").arg(nameOf(job.destination));
        break;
      case Ending::Kept:
        ++kept;
        line += QStringLiteral("%1 is already there; kept").arg(nameOf(job.destination));
        break;
      // Counted in none of the three totals. With five files, two converted and the third
      // cancelled, the last line reads "2 converted, 0 kept, 0 failed".
      case Ending::Cancelled:
        line += QStringLiteral("cancelled; this and the files after it are not converted");
        break;
      case Ending::Failed:
        ++failed;
        line = displayText(r.outcome.message);
        break;
    }
    if (!r.outcome.backup.empty())
      line += QStringLiteral("; the previous one was kept as %1").arg(nameOf(r.outcome.backup));
    lstActions_->addItem(line);
    lstActions_->scrollToBottom();
    QCoreApplication::processEvents();
    // Placed after the switch, where break leaves the loop, and after the line is logged, so the
    // log shows where the work stopped.
    if (r.ending == Ending::Cancelled) break;
  }
  lstActions_->addItem(QStringLiteral("%1 converted, %2 kept, %3 failed").arg(converted).arg(kept).arg(failed));
  lstActions_->scrollToBottom();
  setBusy(false);
}

void ConverterWindow::listDifferences() {
  if (!lstDifferences_) return;
  // The gmf:: is needed: without it the name would find this member function, which takes no
  // arguments.
  const auto lines = gmf::listDifferences(output_, reference_, numberIn(txtStart_), numberIn(txtAmount_));
  lstDifferences_->clear();
  for (const auto& line : lines) lstDifferences_->addItem(displayText(line));
}

QString ConverterWindow::browseFolder(bool forSource) const {
  // Tries the field's own folder, then for a destination the source's folder, then the last folder
  // used, and at last the home folder.
  QString folder = existingFolderOf((forSource ? txtSource_ : txtDestination_)->text());
  if (folder.isEmpty() && !forSource) folder = existingFolderOf(txtSource_->text());
  if (folder.isEmpty() && QFileInfo(lastFolder()).isDir()) folder = lastFolder();
  return folder.isEmpty() ? QDir::homePath() : folder;
}

void ConverterWindow::browse(bool forSource) {
  if (busy_) return;
  QLineEdit* field = forSource ? txtSource_ : txtDestination_;
  const bool document = (direction_ == Direction::Compile) == forSource;
  FileCommonDialog dialog;
  dialog.WindowTitle = forSource ? QStringLiteral("Select the source GMF file")
                                 : QStringLiteral("Select the destination GMF file");
  dialog.setFilter(QLatin1String(document ? kDocumentFilter : kBinaryFilter));
  dialog.InitialDirectory = browseFolder(forSource);
  dialog.DefaultExtension = QLatin1String(kDefaultExtension);
  dialog.setObjectOwner(this);
  // The field's own file is offered again, in its folder; a name only, never a whole path, and
  // nothing from a path this system cannot have.
  const QFileInfo typed(pathFromUserText(field->text()));
  const QString current = typed.isAbsolute() ? typed.fileName() : QString();
  QString chosen = forSource ? dialog.GetFileOpenName(false, current) : dialog.GetFileSaveName(current);
  if (!chosen.isEmpty()) {
    chosen = QDir::toNativeSeparators(chosen);
    field->setText(chosen);
    storeLastFolder(QFileInfo(chosen).absolutePath());
    // Choosing the very path the rule proposes keeps the destination following; any other choice
    // stops it. For a source, the setText above has already updated a following destination.
    if (!forSource) destinationFollows_ = chosen == proposedDestination(direction_, txtSource_->text());
    if (forSource) emit modelChosen(chosen);
  }
  activateWindow();
  field->setFocus();
}

void ConverterWindow::showAbout() {
  AboutBox about(this, messages_);
  about.exec();
}

void ConverterWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // One address that is not a local file refuses the whole drag, so no part of a drop is silently
  // left out.
  if (!busy_ && !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); }))
    event->acceptProposedAction();
}

void ConverterWindow::dropEvent(QDropEvent* event) {
  std::vector<fs::path> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(toPath(url.toLocalFile()));
  if (paths.empty()) return;
  event->acceptProposedAction();
  convertDropped(paths);
}

void ConverterWindow::closeEvent(QCloseEvent* event) {
  // A conversion in progress finishes first; its file is written whole or not at all.
  if (busy_) {
    event->ignore();
    return;
  }
  // No direction is passed, unlike with the paths, so both windows store their geometry in the
  // same place.
  storeGeometry(saveGeometry());
  QWidget::closeEvent(event);
  emit closed();
}

}  // namespace gmf::gui
