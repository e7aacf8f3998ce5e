// The converter window: one class, two instances, frmCompiler (document to binary) and frmDecompiler
// (binary to document). Each holds its own two paths, remembered per user, and its own progress log.
#pragma once

#include <QWidget>

#include <filesystem>
#include <vector>

#include "app/gui/conversion.hpp"
#include "format/bytes.hpp"
#include "convert/compiler.hpp"
#include "files/naming.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QListWidget;
class QSplitter;

namespace gmf::gui {

class LogView;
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
  // Whether the destination is still the one the naming rule gives for the source.
  bool destinationFollowsSource() const { return destinationFollows_; }

  // cmdConvert: runs this window's driver over the two paths, filling lstActions. A failure is
  // shown in a message box and the focus goes to the field at fault; the window stays usable.
  // Without interactive nothing is asked: a differing destination is replaced, its backup kept.
  ConversionResult convert(bool interactive = true);
  // Files and folders dropped on the window, each converted by its name; one log line each.
  void convertDropped(const std::vector<std::filesystem::path>& paths);
  // cmdList: the differences between the last compile's output and its reference.
  void listDifferences();
  // cmdOption: selects this window's own mode again, ready for its next showing.
  void selectOwnMode();
  // The pane beside the log (the 3-D view); the window owns it from then on.
  void setSidePane(QWidget* pane);
  // A sentence after the status line's own (the 3-D view's graphics on Windows); empty for none.
  void setStatusNote(const QString& note);

 signals:
  // The other mode's option button was clicked while this window is shown.
  void switchRequested();
  void closed();
  // A source was chosen (typed, browsed, restored) or converted; the model it names may be shown.
  void modelChosen(const QString& binaryOrDocument);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  class ListLog;

  void buildControls();
  void browse(bool forSource);
  void setBusy(bool busy);
  void showAbout();
  void sourceChanged(const QString& text);
  void tidyField(QLineEdit* field);
  QString browseFolder(bool forSource) const;
  bool destinationAtFault() const;

  const Direction direction_;
  Messages& messages_;
  bool busy_ = false;
  bool destinationFollows_ = true;

  QLineEdit* txtSource_ = nullptr;
  QLineEdit* txtDestination_ = nullptr;
  QPushButton* cmdSource_ = nullptr;
  QPushButton* cmdDest_ = nullptr;
  LogView* lstActions_ = nullptr;
  QSplitter* split_ = nullptr;
  QRadioButton* cmdOption_[2] = {nullptr, nullptr};
  QPushButton* cmdAbout_ = nullptr;
  QPushButton* cmdConvert_ = nullptr;
  QLabel* lbl2_ = nullptr;
  QString status_;  // the status line without its note

  // The compiler window's developer controls; they exist but are never shown.
  QListWidget* lstDifferences_ = nullptr;
  QLineEdit* txtStart_ = nullptr;
  QLineEdit* txtAmount_ = nullptr;

  // The last compile's output as written and the reference it was compared with.
  Bytes output_;
  Bytes reference_;
};

}  // namespace gmf::gui
