/*
 * Keeps a dialog's settings between calls and builds a fresh QFileDialog from them each time a
 * path is asked for. Opening and saving share show(), which differs only in the accept mode, the
 * file mode and the overwrite question.
 */
#include "app/gui/file_common_dialog.hpp"

#include <QFileDialog>


namespace gmf::gui {

void FileCommonDialog::setFilter(const QString& pairs) {
  nameFilters_.clear();
  const QStringList parts = pairs.split(QLatin1Char('|'));
  // Steps by pairs; a last description without a pattern is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
#ifndef Q_OS_WIN
    // File names are case-sensitive here, and the game's files are usually spelt box.gmf.
    if (patterns.toLower() != patterns) patterns += QLatin1Char(' ') + patterns.toLower();
#endif
    nameFilters_ << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
  }
}

QString FileCommonDialog::GetFileOpenName(bool multiSelect, const QString& proposedName) {
  return show(false, multiSelect, proposedName);
}

QString FileCommonDialog::GetFileSaveName(const QString& proposedName) { return show(true, false, proposedName); }

QString FileCommonDialog::show(bool save, bool multiSelect, const QString& proposedName) {
  QFileDialog dialog(owner_, WindowTitle, InitialDirectory);
  dialog.setObjectName(QStringLiteral("FileCommonDialog"));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // AnyFile lets a save name a file that does not exist yet; the open modes insist on existing
  // ones.
  dialog.setFileMode(save ? QFileDialog::AnyFile : multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::ReadOnly, false);
  // Choosing a destination replaces nothing yet; the conversion asks when it would.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, save);
  if (!nameFilters_.isEmpty()) dialog.setNameFilters(nameFilters_);
  if (!DefaultExtension.isEmpty()) dialog.setDefaultSuffix(DefaultExtension);
  if (!proposedName.isEmpty()) dialog.selectFile(proposedName);
  if (dialog.exec() != QDialog::Accepted) return {};
  // value(0) gives empty text, not an out-of-range access, should the list be empty.
  return dialog.selectedFiles().value(0);
}

}  // namespace gmf::gui
