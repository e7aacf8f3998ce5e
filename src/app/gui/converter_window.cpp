#include "app/gui/converter_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "app/gui/about_box.hpp"
#include "app/gui/file_common_dialog.hpp"
#include "app/gui/hidden_text.hpp"
#include "app/gui/messages.hpp"
#include "app/gui/metrics.hpp"
#include "app/gui/settings.hpp"
#include "app/gui/text.hpp"
#include "core/decompiler.hpp"
#include "core/progress_log.hpp"
#include "core/real_text.hpp"
#include "kinds.hpp"

namespace gmf::gui {

namespace {

constexpr auto kCompilerTitle = scrambled("gmfkit - Compile a GMF document");
constexpr auto kDecompilerTitle = scrambled("gmfkit - Decompile a GMF file");

const char* const kAsciiFilter = "Robot Arena Gabriel Ascii GMF file|*.GMF";
const char* const kBinaryFilter = "Robot Arena Gabriel Binary GMF file|*.GMF";

// Typed names get the extension the batch naming rule looks for, which is case-sensitive here.
#ifdef Q_OS_WIN
const char* const kDefaultExtension = "GMF";
#else
const char* const kDefaultExtension = "gmf";
#endif

QString defaultPath(bool document) {
  return document ? QStringLiteral("C:\\Robot Arena 2\\Arenas\\dummy\\dummy_txt.gmf")
                  : QStringLiteral("C:\\Robot Arena 2\\Arenas\\dummy\\dummy.gmf");
}

void place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(twips(left), twips(top), twips(width), twips(height));
}

// The hidden number fields hold any text; it is read the way a document's numbers are.
int64_t numberIn(const QLineEdit* field) {
  double v = parseNumber(field->text().toStdString());
  if (std::isnan(v)) v = 0;
  return int64_t(roundHalfEven(std::clamp(v, -1e15, 1e15)));
}

}  // namespace

// lstActions as the drivers' progress log. Long conversions let the window repaint between lines.
class ConverterWindow::ListLog final : public ProgressLog {
 public:
  explicit ListLog(QListWidget& list) : list_(list) { sincePaint_.start(); }
  void clear() override { list_.clear(); }
  void add(std::string_view line) override {
    list_.addItem(displayText(line));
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

ConverterWindow::ConverterWindow(Direction direction, Messages& messages, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      direction_(direction),
      messages_(messages) {
  setObjectName(direction == Direction::Compile ? QStringLiteral("frmCompiler") : QStringLiteral("frmDecompiler"));
  const std::string_view title = direction == Direction::Compile ? kCompilerTitle.view() : kDecompilerTitle.view();
  setWindowTitle(QString::fromLatin1(unscrambleText(title, kTitleOffset).c_str()));
  setFont(windowFont());
  setFixedSize(twips(4095), twips(4575));
  buildControls();
}

ConverterWindow::~ConverterWindow() = default;

void ConverterWindow::buildControls() {
  const bool compiler = direction_ == Direction::Compile;

  auto* frame = new QGroupBox(QStringLiteral("Data Files"), this);
  frame->setObjectName(QStringLiteral("frmFrames"));
  place(frame, 120, 120, 3855, 1095);

  const QIcon folder = style()->standardIcon(QStyle::SP_DirOpenIcon);
  auto pathRow = [&](int row, const QString& caption, QLineEdit*& field, QPushButton*& button, const char* fieldName,
                     const char* buttonName) {
    auto* label = new QLabel(caption, frame);
    label->setObjectName(QStringLiteral("lbl%1").arg(row));
    place(label, 120, 285 + 360 * row, 975, 255);
    field = new QLineEdit(defaultPath(compiler == (row == 0)), frame);
    field->setObjectName(QLatin1String(fieldName));
    place(field, 1080, 240 + 360 * row, 2175, 285);
    label->setBuddy(field);
    button = new QPushButton(frame);
    button->setObjectName(QLatin1String(buttonName));
    button->setIcon(folder);
    button->setToolTip(row == 0 ? QStringLiteral("Choose the source file") : QStringLiteral("Choose the destination file"));
    place(button, 3360, 240 + 360 * row, 375, 285);
    connect(field, &QLineEdit::textChanged, this, [this, row](const QString& text) {
      storePath(direction_, row == 0 ? QStringLiteral("Input") : QStringLiteral("Output"), text);
    });
    connect(field, &QLineEdit::returnPressed, this, [this] { cmdConvert_->click(); });
    connect(button, &QPushButton::clicked, this, [this, row] { browse(row == 0); });
  };
  pathRow(0, QStringLiteral("Source:"), txtSource_, cmdSource_, "txtSource", "cmdSource");
  pathRow(1, QStringLiteral("Destination:"), txtDestination_, cmdDest_, "txtDestination", "cmdDest");

  lstActions_ = new QListWidget(this);
  lstActions_->setObjectName(QStringLiteral("lstActions"));
  lstActions_->setFont(windowFont(6.75));
  lstActions_->setSelectionMode(QAbstractItemView::SingleSelection);
  place(lstActions_, 120, compiler ? 1305 : 1320, 3855, 2205);

  const QString modes[2] = {QStringLiteral("Compile"), QStringLiteral("Decompile")};
  for (int i = 0; i < 2; ++i) {
    cmdOption_[i] = new QRadioButton(modes[i], this);
    cmdOption_[i]->setObjectName(QStringLiteral("cmdOption%1").arg(i));
    place(cmdOption_[i], 105, 3645 + 240 * i, 1215, 255);
  }
  selectOwnMode();
  // Only the other mode's button acts; clicking the own one changes nothing.
  connect(cmdOption_[compiler ? 1 : 0], &QRadioButton::clicked, this, [this] {
    if (isVisible()) emit switchRequested();
  });

  cmdAbout_ = new QPushButton(QStringLiteral("About"), this);
  cmdAbout_->setObjectName(QStringLiteral("cmdAbout"));
  place(cmdAbout_, 1440, 3720, 1215, 375);
  connect(cmdAbout_, &QPushButton::clicked, this, [this] {
    AboutBox about(this);
    about.exec();
  });

  cmdConvert_ = new QPushButton(modes[compiler ? 0 : 1], this);
  cmdConvert_->setObjectName(QStringLiteral("cmdConvert"));
  cmdConvert_->setDefault(true);
  place(cmdConvert_, 2760, 3720, 1215, 375);
  connect(cmdConvert_, &QPushButton::clicked, this, [this] { convert(); });

  lbl2_ = new QLabel(QStringLiteral("gmfkit " GMFKIT_VERSION ", built " GMFKIT_BUILD_DATE), this);
  lbl2_->setObjectName(QStringLiteral("lbl2"));
  lbl2_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  lbl2_->setIndent(twips(60));
  place(lbl2_, 0, 4350, 4095, 255);

  if (!compiler) return;
  lstDifferences_ = new QListWidget(this);
  lstDifferences_->setObjectName(QStringLiteral("lstDifferences"));
  place(lstDifferences_, 4680, 600, 4215, 3180);
  auto* label1 = new QLabel(QStringLiteral("Currently uncompilable data:"), this);
  label1->setObjectName(QStringLiteral("Label1"));
  place(label1, 4680, 360, 4215, 255);
  txtStart_ = new QLineEdit(QStringLiteral("1"), this);
  txtStart_->setObjectName(QStringLiteral("txtStart"));
  place(txtStart_, 4680, 3840, 975, 285);
  txtAmount_ = new QLineEdit(QStringLiteral("50"), this);
  txtAmount_->setObjectName(QStringLiteral("txtAmount"));
  place(txtAmount_, 5760, 3840, 975, 285);
  auto* cmdList = new QPushButton(QStringLiteral("List"), this);
  cmdList->setObjectName(QStringLiteral("cmdList"));
  place(cmdList, 6840, 3840, 1215, 375);
  connect(cmdList, &QPushButton::clicked, this, &ConverterWindow::listDifferences);
  for (QWidget* w : {static_cast<QWidget*>(lstDifferences_), static_cast<QWidget*>(label1),
                     static_cast<QWidget*>(txtStart_), static_cast<QWidget*>(txtAmount_),
                     static_cast<QWidget*>(cmdList)})
    w->hide();
}

void ConverterWindow::loadPaths() {
  // Restoring is not a change: nothing is stored that was not stored before.
  for (auto [field, key] : {std::pair{txtSource_, "Input"}, std::pair{txtDestination_, "Output"}}) {
    const QSignalBlocker quiet(field);
    field->setText(storedPath(direction_, QLatin1String(key), field->text()));
  }
}

void ConverterWindow::setPaths(const QString& source, const QString& destination) {
  txtSource_->setText(source);
  txtDestination_->setText(destination);
}

QString ConverterWindow::source() const { return txtSource_->text(); }
QString ConverterWindow::destination() const { return txtDestination_->text(); }

void ConverterWindow::selectOwnMode() { cmdOption_[direction_ == Direction::Compile ? 0 : 1]->setChecked(true); }

void ConverterWindow::setBusy(bool busy) {
  busy_ = busy;
  for (QWidget* w : std::initializer_list<QWidget*>{txtSource_, txtDestination_, cmdSource_, cmdDest_, cmdOption_[0],
                                                    cmdOption_[1], cmdAbout_, cmdConvert_})
    w->setEnabled(!busy);
  if (!busy) cmdConvert_->setFocus();
}

FileOutcome ConverterWindow::convert() {
  const std::filesystem::path src = toPath(txtSource_->text());
  const std::filesystem::path dst = toPath(txtDestination_->text());
  ListLog log(*lstActions_);
  FileOutcome outcome;
  setBusy(true);
  try {
    if (direction_ == Direction::Compile) {
      CompileOptions options;
      options.reference = toPath(referencePath());
      std::string differences;
      options.differences = &differences;
      output_.clear();
      reference_ = readWholeFile(*options.reference);
      outcome = compileFile(src, dst, log, standardKinds(), options);
      lstDifferences_->clear();
      if (outcome.ok) {
        output_ = readWholeFile(dst);
        lstDifferences_->addItem(displayText(differences));
      }
    } else {
      outcome = decompileFile(src, dst, log, standardKinds());
    }
  } catch (const std::exception& e) {
    // Only the system can fail here (memory, the file system); still a failure the user must see.
    outcome = FileOutcome{false, e.what()};
  }
  lstActions_->scrollToBottom();
  setBusy(false);
  if (!outcome.ok)
    messages_.show(isVisible() ? this : nullptr, QMessageBox::Warning, displayText(outcome.message));
  return outcome;
}

void ConverterWindow::listDifferences() {
  if (!lstDifferences_) return;
  const auto lines = gmf::listDifferences(output_, reference_, numberIn(txtStart_), numberIn(txtAmount_));
  lstDifferences_->clear();
  for (const auto& line : lines) lstDifferences_->addItem(displayText(line));
}

void ConverterWindow::browse(bool forSource) {
  QLineEdit* field = forSource ? txtSource_ : txtDestination_;
  const bool document = (direction_ == Direction::Compile) == forSource;
  FileCommonDialog dialog;
  dialog.WindowTitle = forSource ? QStringLiteral("Select the source GMF file")
                                 : QStringLiteral("Select the destination GMF file");
  dialog.setFilter(QLatin1String(document ? kAsciiFilter : kBinaryFilter));
  dialog.InitialDirectory = initialDirectoryFor(field->text());
  dialog.DefaultExtension = QLatin1String(kDefaultExtension);
  QString chosen;
  if (forSource) {
    chosen = dialog.GetFileOpenName(false);
  } else {
    dialog.setObjectOwner(this);
    chosen = dialog.GetFileSaveName(QString());
  }
  if (!chosen.isEmpty()) field->setText(QDir::toNativeSeparators(chosen));
  activateWindow();
  setFocus();
}

void ConverterWindow::closeEvent(QCloseEvent* event) {
  // A conversion in progress finishes first; its file is written whole or not at all.
  if (busy_) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
  emit closed();
}

}  // namespace gmf::gui
