// frmAbout: what the tool is, its version and licence, its icon, and a link to the user guide.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QUrl>

class QTimer;

namespace gmf::gui {

// A label that acts on a click, for the link to the guide.
class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* owner);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* text_ = nullptr;
  QTimer* tmAbout_ = nullptr;
};

// The about text as shown, and as stored in its hex copy.
QString aboutText();
// The installed README, the build's guide address, or the README beside the sources.
QUrl userGuideUrl();

}  // namespace gmf::gui
