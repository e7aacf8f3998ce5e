#include "app/gui/messages.hpp"

namespace gmf::gui {

void Messages::show(QWidget* owner, QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, QStringLiteral("gmfkit"), text, QMessageBox::Ok, owner);
  box.setObjectName(QLatin1String(kResultBoxName));
  box.exec();
}

}  // namespace gmf::gui
