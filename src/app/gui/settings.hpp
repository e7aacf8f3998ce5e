// The per-user settings of the two converter windows, in the platform's own store (the registry on
// Windows, the user's config folder elsewhere): each window's last paths and the last used mode.
#pragma once

#include <QByteArray>
#include <QString>

#include "files/naming.hpp"

namespace gmf::gui {

// The settings application names: one per window and one for the tool as a whole.
QString settingsApplication(Direction window);
QString familyApplication();

QString storedPath(Direction window, const QString& key, const QString& fallback);  // key "Input" or "Output"
void storePath(Direction window, const QString& key, const QString& text);

// "Compile" or "Decompile"; "Compile" when nothing is stored.
QString lastUsed();
void storeLastUsed(Direction mode);

// The window's size and place, shared by both windows since they take each other's place.
QByteArray storedGeometry();
void storeGeometry(const QByteArray& geometry);

// The folder a file dialog last returned from: where the next one opens when its field names none.
QString lastFolder();
void storeLastFolder(const QString& folder);

// What draws the 3-D view on Windows: "OpenGL", or empty for Direct3D 11 (the default).
QString viewGraphics();
void storeViewGraphics(const QString& api);

// The file every compile is compared with, for the hidden differences list.
QString referencePath();

QString modeName(Direction mode);

}  // namespace gmf::gui
