// lstActions: the progress log of a window, one line per item, that a user can select, copy and save
// (to paste into a bug report or a forum post).
#pragma once

#include <QListWidget>

class QAction;

namespace gmf::gui {

class LogView : public QListWidget {
  Q_OBJECT

 public:
  explicit LogView(QWidget* parent = nullptr);

  // The selected lines in their order, or every line when none is selected; one per line.
  QString selectedText() const;
  QString allText() const;

  void copySelection();
  void copyAll();
  // Asks for a file and writes the whole log to it; false when cancelled or the write failed (said).
  bool saveAs();

  QAction* copyAction() const { return copy_; }
  QAction* copyAllAction() const { return copyAll_; }
  QAction* saveAction() const { return save_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QAction* copy_ = nullptr;
  QAction* copyAll_ = nullptr;
  QAction* save_ = nullptr;
};

// Writes text to path whole or not at all; the reason on failure, else empty.
QString saveText(const QString& path, const QString& text);

}  // namespace gmf::gui
