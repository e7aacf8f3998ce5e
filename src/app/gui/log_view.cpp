/*
 * A list of log lines whose text can be copied or saved through three actions shared by the
 * keyboard and the context menu. Copying and saving both build their text from list items joined
 * by newlines, and saving passes it to saveText, which reports failure as text for a message box.
 */
#include "app/gui/log_view.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>

#include <algorithm>

#include "app/gui/settings.hpp"

namespace gmf::gui {

namespace {
// Puts newlines between lines only, so the last has none; the order is that of items.
QString joined(const QList<QListWidgetItem*>& items) {
  QStringList lines;
  lines.reserve(items.size());
  for (const QListWidgetItem* item : items) lines << item->text();
  return lines.join(QLatin1Char('\n'));
}
}  // namespace

LogView::LogView(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformItemSizes(true);  // long logs of large models stay quick to lay out

  copy_ = new QAction(QStringLiteral("&Copy"), this);
  copy_->setObjectName(QStringLiteral("actCopy"));
  copy_->setShortcut(QKeySequence::Copy);
  // The shortcut works only while this list has the focus, so Copy in a text field of the same
  // window is not taken over.
  copy_->setShortcutContext(Qt::WidgetShortcut);
  connect(copy_, &QAction::triggered, this, &LogView::copySelection);
  addAction(copy_);

  copyAll_ = new QAction(QStringLiteral("Copy &all"), this);
  copyAll_->setObjectName(QStringLiteral("actCopyAll"));
  // Not added to the widget as the other two are: it has no shortcut to listen for and is reached
  // through the menu.
  connect(copyAll_, &QAction::triggered, this, &LogView::copyAll);

  save_ = new QAction(QStringLiteral("&Save log..."), this);
  save_->setObjectName(QStringLiteral("actSaveLog"));
  save_->setShortcut(QKeySequence::Save);
  save_->setShortcutContext(Qt::WidgetShortcut);
  connect(save_, &QAction::triggered, this, [this] { saveAs(); });
  addAction(save_);
}

QString LogView::selectedText() const {
  QList<QListWidgetItem*> items = selectedItems();
  // With nothing selected, Copy takes the whole log.
  if (items.isEmpty()) return allText();
  // Selection order is the order of clicking; the log's order is what a reader expects.
  std::sort(items.begin(), items.end(), [this](auto* a, auto* b) { return row(a) < row(b); });
  return joined(items);
}

QString LogView::allText() const {
  QList<QListWidgetItem*> items;
  items.reserve(count());
  for (int i = 0; i < count(); ++i) items << item(i);
  return joined(items);
}

void LogView::copySelection() { QApplication::clipboard()->setText(selectedText()); }

void LogView::copyAll() { QApplication::clipboard()->setText(allText()); }

// Always saves every line, whatever is selected. The dialog is built with window() as its parent,
// so it is modal to the whole window and not just to the list.
bool LogView::saveAs() {
  QFileDialog dialog(window(), QStringLiteral("Save the log"), lastFolder());
  dialog.setObjectName(QStringLiteral("dlgSaveLog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.selectFile(QStringLiteral("gmfkit-log.txt"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const QString path = dialog.selectedFiles().front();
  // The added newline ends the last line, which joined() leaves open.
  const QString why = saveText(path, allText() + QLatin1Char('\n'));
  if (!why.isEmpty()) {
    QMessageBox::warning(window(), QStringLiteral("gmfkit"), QStringLiteral("%1: %2").arg(path, why));
    return false;
  }
  return true;
}

// Built anew for each request; the actions belong to the view, so they outlive the menu on the
// stack.
void LogView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("mnuLog"));
  copy_->setEnabled(count() > 0);
  copyAll_->setEnabled(count() > 0);
  save_->setEnabled(count() > 0);
  menu.addAction(copy_);
  menu.addAction(copyAll_);
  menu.addSeparator();
  menu.addAction(save_);
  menu.exec(event->globalPos());
}

QString saveText(const QString& path, const QString& text) {
  // QSaveFile writes to a temporary file and puts it in place of path only in commit(), so a
  // failure leaves an existing file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  file.write(text.toUtf8());
  // Also catches a failed write above: commit() returns false after any write error, so write()
  // needs no check of its own.
  if (!file.commit()) return file.errorString();
  return {};
}

}  // namespace gmf::gui
