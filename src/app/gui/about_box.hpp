// frmAbout: what the tool is, its version and licence, its icon, and a link to the user guide.
#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;
class QTimer;

namespace gmf::gui {

class Messages;

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  // Centred on owner; messages opens the link and says when nothing could.
  AboutBox(QWidget* owner, Messages& messages);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void openGuide();

  Messages& messages_;
  QLabel* text_ = nullptr;
  QTimer* tmAbout_ = nullptr;
};

// The about text as shown, and as stored in its hex copy.
QString aboutText();
// The installed README, the build's guide address, or the README beside the sources.
QUrl userGuideUrl();

}  // namespace gmf::gui
