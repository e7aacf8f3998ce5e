// The converter window: one class, two instances, frmCompiler (document to binary) and frmDecompiler
// (binary to document). Each holds its own two paths, remembered per user, and its own progress log.
#pragma once

#include <QWidget>

#include "core/bytes.hpp"
#include "core/compiler.hpp"
#include "core/naming.hpp"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace gmf::gui {

class Messages;

class ConverterWindow : public QWidget {
  Q_OBJECT

 public:
  ConverterWindow(Direction direction, Messages& messages, QWidget* parent = nullptr);
  ~ConverterWindow() override;

  Direction direction() const { return direction_; }

  // Restores the stored paths; a path never stored keeps the field's current text.
  void loadPaths();
  // Puts both paths into the fields, which stores them as a user's typing would.
  void setPaths(const QString& source, const QString& destination);
  QString source() const;
  QString destination() const;

  // cmdConvert: runs this window's driver over the two paths, filling lstActions. A failure the
  // driver reports is shown in a message box; the window stays usable.
  FileOutcome convert();
  // cmdList: the differences between the last compile's output and its reference.
  void listDifferences();
  // cmdOption: selects this window's own mode again, ready for its next showing.
  void selectOwnMode();

 signals:
  // The other mode's option button was clicked while this window is shown.
  void switchRequested();
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class ListLog;

  void buildControls();
  void browse(bool forSource);
  void setBusy(bool busy);

  const Direction direction_;
  Messages& messages_;
  bool busy_ = false;

  QLineEdit* txtSource_ = nullptr;
  QLineEdit* txtDestination_ = nullptr;
  QPushButton* cmdSource_ = nullptr;
  QPushButton* cmdDest_ = nullptr;
  QListWidget* lstActions_ = nullptr;
  QRadioButton* cmdOption_[2] = {nullptr, nullptr};
  QPushButton* cmdAbout_ = nullptr;
  QPushButton* cmdConvert_ = nullptr;
  QLabel* lbl2_ = nullptr;

  // The compiler window's developer controls; they exist but are never shown.
  QListWidget* lstDifferences_ = nullptr;
  QLineEdit* txtStart_ = nullptr;
  QLineEdit* txtAmount_ = nullptr;

  // The last compile's output as written and the reference it was compared with.
  Bytes output_;
  Bytes reference_;
};

}  // namespace gmf::gui
