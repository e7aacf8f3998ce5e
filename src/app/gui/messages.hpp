// The message boxes a conversion ends with, behind one seam so that tests can answer them.
#pragma once

#include <QMessageBox>
#include <QString>

namespace gmf::gui {

class Messages {
 public:
  virtual ~Messages() = default;
  // A modal box with the text and a single OK button; returns when it is closed.
  virtual void show(QWidget* owner, QMessageBox::Icon icon, const QString& text);
};

inline constexpr const char* kResultBoxName = "msgResult";

}  // namespace gmf::gui
