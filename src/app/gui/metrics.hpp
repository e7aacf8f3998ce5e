// The windows are laid out in twips (1/1440 inch), converted at the screen's DPI, in Tahoma where
// the system has it.
#pragma once

#include <QFont>

namespace gmf::gui {

int twips(int t);
// Tahoma at pointSize, or else the system's UI font, made smaller where it runs wider than Tahoma
// so that every caption still fits the fixed layout.
QFont windowFont(qreal pointSize = 8.25);

}  // namespace gmf::gui
