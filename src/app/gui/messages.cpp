/*
 * Shows the modal boxes and opens addresses through the desktop. Both boxes run their own event
 * loop in exec(), so the caller waits for the answer while the application still handles events.
 */
#include "app/gui/messages.hpp"

#include <QDesktopServices>
#include <QPushButton>

namespace gmf::gui {

void Messages::show(QWidget* owner, QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, QStringLiteral("gmfkit"), text, QMessageBox::Ok, owner);
  box.setObjectName(QLatin1String(kResultBoxName));
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

// The buttons carry custom captions, so the answer is read by comparing clickedButton() with the
// pointers kept here, not from the result of exec().
ReplaceAnswer Messages::askReplace(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("gmfkit"), text, QMessageBox::NoButton, owner);
  box.setObjectName(QLatin1String(kReplaceBoxName));
  QPushButton* replace = box.addButton(QStringLiteral("&Replace"), QMessageBox::AcceptRole);
  QPushButton* keep = box.addButton(QStringLiteral("&Keep"), QMessageBox::RejectRole);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  replace->setObjectName(QStringLiteral("cmdReplace"));
  keep->setObjectName(QStringLiteral("cmdKeep"));
  cancel->setObjectName(QStringLiteral("cmdCancel"));
  // The safe answer is the one Return gives.
  box.setDefaultButton(keep);
  // Escape and the window's close button count as a click on Cancel.
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == replace) return ReplaceAnswer::Replace;
  if (box.clickedButton() == keep) return ReplaceAnswer::Keep;
  // Reached for Cancel and for anything that is neither of the other two buttons.
  return ReplaceAnswer::Cancel;
}

bool Messages::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace gmf::gui
