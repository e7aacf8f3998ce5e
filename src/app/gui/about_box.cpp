#include "app/gui/about_box.hpp"

#include <algorithm>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/gui/hidden_text.hpp"
#include "app/gui/metrics.hpp"

namespace gmf::gui {

namespace {

constexpr auto kAboutHex = hexOf(
    "gmfkit " GMFKIT_VERSION "\r\n"
    "\r\n"
    "Converts the model and arena files\r\n"
    "of Robot Arena 2 between the binary\r\n"
    "GMF file and the ASCII GMF document,\r\n"
    "in both directions, byte for byte.\r\n"
    "\r\n"
    "Drop a file on the program to\r\n"
    "convert it by its name: NAME.gmf\r\n"
    "and NAME_txt.gmf are the two forms.\r\n"
    "\r\n"
    "Free software under the MIT licence.");

QString shown(const std::string& text) {
  // Labels break lines at LF alone; the stored text keeps the CR LF pairs of the original.
  return QString::fromLatin1(text.c_str()).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

}  // namespace

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

QString aboutText() { return shown(hexToText(kAboutHex.view())); }

QUrl userGuideUrl() {
  const QString configured = QStringLiteral(GMFKIT_GUIDE_URL);
  if (!configured.isEmpty()) return QUrl(configured);
  const QString installed =
      QCoreApplication::applicationDirPath() + QStringLiteral("/../" GMFKIT_INSTALLED_README);
  if (QFileInfo::exists(installed)) return QUrl::fromLocalFile(QFileInfo(installed).canonicalFilePath());
  return QUrl::fromLocalFile(QStringLiteral(GMFKIT_SOURCE_README));
}

AboutBox::AboutBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral(" About"));
  setModal(true);
  setFont(windowFont());
  setFixedSize(twips(4560), twips(3870));

  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("lbl1"));
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setText(aboutText());
  text_->setGeometry(twips(120), twips(120), twips(4335), twips(2775));

  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("imgAbout"));
  image->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  image->setGeometry(twips(3600), twips(120), twips(855), twips(1815));
  const int side = std::min(image->width(), twips(855));
  image->setPixmap(QIcon(QStringLiteral(":/gmfkit/gmfkit.png")).pixmap(side, side));

  auto* link = new LinkLabel(QStringLiteral("gmfkit user guide"), this);
  link->setObjectName(QStringLiteral("lblLink"));
  QPalette palette = link->palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
  link->setPalette(palette);
  QFont underlined = link->font();
  underlined.setUnderline(true);
  link->setFont(underlined);
  link->setCursor(Qt::PointingHandCursor);
  link->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // Tall enough for the descenders of a font other than Tahoma.
  link->setGeometry(twips(1110), twips(2985), twips(2040), std::max(twips(210), link->fontMetrics().height()));
  // The guide opens in the desktop's own viewer; whether it could is not the about box's concern.
  connect(link, &LinkLabel::clicked, this, [] { QDesktopServices::openUrl(userGuideUrl()); });

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("cmdOK"));
  ok->setDefault(true);
  ok->setGeometry(twips(1560), twips(3360), twips(1215), twips(375));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  tmAbout_ = new QTimer(this);
  tmAbout_->setObjectName(QStringLiteral("tmAbout"));
  tmAbout_->setInterval(2000);
  connect(tmAbout_, &QTimer::timeout, this, [this] { text_->setText(aboutText()); });
}

void AboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  tmAbout_->start();
}

}  // namespace gmf::gui
