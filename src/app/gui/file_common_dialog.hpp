// The open and save dialogs the converter windows' browse buttons show: a title, a filter of
// "description|pattern" pairs, an initial folder, a default extension and an owner window.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace gmf::gui {

class FileCommonDialog {
 public:
  QString WindowTitle;
  QString InitialDirectory;  // empty: the dialog's own default
  QString DefaultExtension;  // added to a typed name without one

  // "description|pattern|description|pattern..."
  void setFilter(const QString& pairs);
  void setObjectOwner(QWidget* owner) { owner_ = owner; }

  // The chosen path, or empty text when cancelled. multiSelect lets the user pick several files;
  // the first of them is returned. proposedName (a name in InitialDirectory) is selected.
  QString GetFileOpenName(bool multiSelect = false, const QString& proposedName = {});
  // proposedName is put into the name field; empty proposes nothing.
  QString GetFileSaveName(const QString& proposedName = {});

  // The filter in the form the dialog takes ("description (pattern)" per entry).
  const QStringList& nameFilters() const { return nameFilters_; }

 private:
  QString show(bool save, bool multiSelect, const QString& proposedName);

  QStringList nameFilters_;
  QWidget* owner_ = nullptr;
};

}  // namespace gmf::gui
