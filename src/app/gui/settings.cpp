/*
 * Keeps the settings in QSettings, with paths under the window's own application name and the rest
 * under the family name. Nothing is cached: a getter or setter opens the store anew, so a value
 * stored by one window is what the other reads next.
 */
#include "app/gui/settings.hpp"

#include <QSettings>

#include "convert/compiler.hpp"

namespace gmf::gui {

namespace {
const QString kOrganization = QStringLiteral("gmfkit");

// The callers use the result as a temporary; its destructor, at the end of their statement, writes
// out what was changed.
QSettings store(const QString& application) {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, kOrganization, application);
}
}  // namespace

QString settingsApplication(Direction window) {
  return window == Direction::Compile ? QStringLiteral("gmfkit Compiler") : QStringLiteral("gmfkit Decompiler");
}

QString familyApplication() { return QStringLiteral("gmfkit"); }

QString modeName(Direction mode) {
  return mode == Direction::Compile ? QStringLiteral("Compile") : QStringLiteral("Decompile");
}

// The fallback serves only a missing key; a path stored as empty text comes back empty. The
// Compile window's "Input" is "Files/Input" under "gmfkit Compiler".
QString storedPath(Direction window, const QString& key, const QString& fallback) {
  return store(settingsApplication(window)).value(QStringLiteral("Files/") + key, fallback).toString();
}

void storePath(Direction window, const QString& key, const QString& text) {
  store(settingsApplication(window)).setValue(QStringLiteral("Files/") + key, text);
}

QString lastUsed() {
  return store(familyApplication()).value(QStringLiteral("Settings/Last Used"), modeName(Direction::Compile)).toString();
}

void storeLastUsed(Direction mode) { store(familyApplication()).setValue(QStringLiteral("Settings/Last Used"), modeName(mode)); }

QByteArray storedGeometry() { return store(familyApplication()).value(QStringLiteral("Window/Geometry")).toByteArray(); }

void storeGeometry(const QByteArray& geometry) {
  store(familyApplication()).setValue(QStringLiteral("Window/Geometry"), geometry);
}

QString lastFolder() { return store(familyApplication()).value(QStringLiteral("Settings/Last Folder")).toString(); }

void storeLastFolder(const QString& folder) {
  store(familyApplication()).setValue(QStringLiteral("Settings/Last Folder"), folder);
}

QString viewGraphics() { return store(familyApplication()).value(QStringLiteral("Settings/3-D Graphics")).toString(); }

void storeViewGraphics(const QString& api) {
  // Removing the key restores the state of a first start, in which viewGraphicsChoice() finds no
  // choice.
  if (api.isEmpty())
    store(familyApplication()).remove(QStringLiteral("Settings/3-D Graphics"));
  else
    store(familyApplication()).setValue(QStringLiteral("Settings/3-D Graphics"), api);
}

QString referencePath() {
  // The default is passed with its length, since a view need not end in a null character.
  return store(familyApplication())
      .value(QStringLiteral("Settings/Reference"), QString::fromUtf8(kDefaultReferencePath.data(),
                                                                    qsizetype(kDefaultReferencePath.size())))
      .toString();
}

}  // namespace gmf::gui
