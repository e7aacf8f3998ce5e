// What the windows ask of the desktop, behind one seam so that tests can answer it: the message
// boxes a conversion ends with, the question before an edited document is replaced, and opening an
// address in the user's browser.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>

namespace gmf::gui {

enum class ReplaceAnswer { Replace, Keep, Cancel };

class Messages {
 public:
  virtual ~Messages() = default;
  // A modal box with the text and a single OK button; returns when it is closed.
  virtual void show(QWidget* owner, QMessageBox::Icon icon, const QString& text);
  // Replace, Keep or Cancel; closing the box is Cancel.
  virtual ReplaceAnswer askReplace(QWidget* owner, const QString& text);
  // Whether some program took the address.
  virtual bool openUrl(const QUrl& url);
};

inline constexpr const char* kResultBoxName = "msgResult";
inline constexpr const char* kReplaceBoxName = "msgReplace";

}  // namespace gmf::gui
