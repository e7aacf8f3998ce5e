#include "app/gui/metrics.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QScreen>

#include <cmath>

namespace gmf::gui {

int twips(int t) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  return int(std::lround(t * dpi / 1440.0));
}

QFont windowFont(qreal pointSize) {
  QFont font = QFontDatabase::hasFamily(QStringLiteral("Tahoma")) ? QFont(QStringLiteral("Tahoma"))
                                                                  : QApplication::font();
  font.setPointSizeF(pointSize);
  return font;
}

}  // namespace gmf::gui
