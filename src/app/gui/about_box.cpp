/*
 * Builds the modal about dialog and works out which address its guide link opens. The constructor
 * lays out text, icon, link and button once and prepares a timer, which showEvent starts. Each
 * tick decodes the stored text afresh into the label, and a click on the link hands the address to
 * messages_.
 */
#include "app/gui/about_box.hpp"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/gui/hidden_text.hpp"
#include "app/gui/messages.hpp"

namespace gmf::gui {

namespace {

// GMFKIT_VERSION must be a string literal: it is joined with its neighbours before hexOf sees
// them, at compile time.
constexpr auto kAboutHex = hexOf(
    "gmfkit " GMFKIT_VERSION "\r\n"
    "\r\n"
    "Converts the model and arena files of Robot Arena 2\r\n"
    "between the binary GMF file and the ASCII GMF document,\r\n"
    "in both directions, byte for byte.\r\n"
    "\r\n"
    "Drop a file on the program, or files and folders on its\r\n"
    "window, to convert them by their names: NAME.gmf and\r\n"
    "NAME_txt.gmf are the two forms.\r\n"
    "\r\n"
    "Free software under the MIT licence.");

// Each byte becomes one Latin-1 character, so a character stored as several bytes would show as
// several; c_str also ends the text at the first zero byte.
QString shown(const std::string& text) {
  // Labels break lines at LF alone; the stored text keeps the CR LF pairs of the original.
  return QString::fromLatin1(text.c_str()).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

}  // namespace

QString aboutText() { return shown(hexToText(kAboutHex.view())); }

QUrl userGuideUrl() {
  const QString configured = QStringLiteral(GMFKIT_GUIDE_URL);
  // An address set by the build wins over both local files.
  if (!configured.isEmpty()) return QUrl(configured);
  const QString installed =
      QCoreApplication::applicationDirPath() + QStringLiteral("/" GMFKIT_INSTALLED_README);
  // canonicalFilePath gives an empty string for a missing file, hence the test first.
  if (QFileInfo::exists(installed)) return QUrl::fromLocalFile(QFileInfo(installed).canonicalFilePath());
  return QUrl::fromLocalFile(QStringLiteral(GMFKIT_SOURCE_README));
}

AboutBox::AboutBox(QWidget* owner, Messages& messages) : QDialog(owner), messages_(messages) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About gmfkit"));
  setModal(true);

  text_ = new QLabel(aboutText(), this);
  text_->setObjectName(QStringLiteral("lbl1"));
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("imgAbout"));
  image->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // Five text lines high, so the icon grows with the font: a height of 16 gives 80 by 80.
  const int side = fontMetrics().height() * 5;
  image->setPixmap(QIcon(QStringLiteral(":/gmfkit/gmfkit.png")).pixmap(side, side));

  // A flat button rather than a label: Tab reaches it and Space or Return opens it.
  auto* link = new QPushButton(QStringLiteral("gmfkit &user guide"), this);
  link->setObjectName(QStringLiteral("lblLink"));
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setToolTip(userGuideUrl().toDisplayString());
  QPalette palette = link->palette();
  palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
  link->setPalette(palette);
  QFont underlined = link->font();
  underlined.setUnderline(true);
  link->setFont(underlined);
  connect(link, &QPushButton::clicked, this, &AboutBox::openGuide);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("cmdOK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(text_, 1);
  top->addWidget(image);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(link, 0, Qt::AlignHCenter);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  // Ties the dialog to its layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setTabOrder(link, ok);
  // Tab order puts the link first, but focus starts on OK, so Return closes the box instead of
  // opening the guide.
  ok->setFocus();

  tmAbout_ = new QTimer(this);
  tmAbout_->setObjectName(QStringLiteral("tmAbout"));
  tmAbout_->setInterval(2000);
  // Overwrites whatever the label holds, so a changed text lasts about two seconds at most while
  // the timer runs.
  connect(tmAbout_, &QTimer::timeout, this, [this] { text_->setText(aboutText()); });
}

void AboutBox::openGuide() {
  const QUrl url = userGuideUrl();
  if (!messages_.openUrl(url))
    messages_.show(this, QMessageBox::Information,
                   QStringLiteral("No program on this system could open %1.").arg(url.toDisplayString()));
}

void AboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the window it belongs to, at the size its layout settled on (Qt's own placing can
  // run before the text is measured in its final font).
  if (const QWidget* owner = parentWidget()) {
    const QRect frame = frameGeometry();
    // Shifts by the distance between the two centres: with the owner's at (500, 400) and this
    // frame's at (300, 250), a box at (200, 150) moves to (400, 300).
    move(pos() + owner->window()->frameGeometry().center() - frame.center());
  }
  tmAbout_->start();
}

}  // namespace gmf::gui
