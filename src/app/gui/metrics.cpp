/*
 * Converts layout lengths to pixels and picks a font that fits them.
 */
#include "app/gui/metrics.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace gmf::gui {

int twips(int t) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  // At 96 DPI, 975 twips give 975 * 96 / 1440 = 65 pixels.
  return int(std::lround(t * dpi / 1440.0));
}

QFont windowFont(qreal pointSize) {
  const bool tahoma = QFontDatabase::hasFamily(QStringLiteral("Tahoma"));
  QFont font = tahoma ? QFont(QStringLiteral("Tahoma")) : QApplication::font();
  // Measured at the base size; the resulting scale then applies to whatever size was asked for.
  font.setPointSizeF(8.25);
  qreal scale = 1;
  if (!tahoma) {
    // The widest caption against its label's width (975 twips, less the label's inner margin).
    const qreal needed = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Destination:"));
    const qreal room = twips(975) - 2;
    // With 63 pixels of room, a width of 70 gives 0.9; a width of 90 would give 0.7 and is held at
    // 0.75.
    if (needed > room) scale = std::max(room / needed, 0.75);
  }
  font.setPointSizeF(pointSize * scale);
  return font;
}

}  // namespace gmf::gui
