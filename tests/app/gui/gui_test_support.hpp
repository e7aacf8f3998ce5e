// Shared by the window tests: settings isolated from the user's, small fixtures, finding controls
// by name, and answering the modal boxes the windows open.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/gui/messages.hpp"
#include "app/gui/settings.hpp"

namespace gmf::gui::test {

// A document with a scene and empty lists: the smallest one that compiles.
inline const std::string kDocument =
    "GMA\r\n"
    "*GABRIEL_ASCIIEXPORT\t3\r\n"
    "*MODEL_TYPE\tBasic Model\r\n"
    "*SCENE\r\n"
    "{\r\n"
    "\t*SCENE_FILENAME\tarena\r\n"
    "\t*SCENE_FIRSTFRAME\t0\r\n"
    "\t*SCENE_LASTFRAME\t100\r\n"
    "\t*SCENE_FRAMESPEED\t30\r\n"
    "\t*SCENE_TICKSPERFRAME\t160\r\n"
    "\t*SCENE_BACKGROUND_STATIC\t0x000000\r\n"
    "\t*SCENE_AMBIENT_STATIC\t0xFFFFFF\r\n"
    "}\r\n"
    "*MATERIAL_LIST\r\n"
    "{\r\n"
    "\t*MATERIAL_COUNT\t0\r\n"
    "}\r\n"
    "*OBJECT_LIST\r\n"
    "{\r\n"
    "\t*OBJECT_COUNT\t0\r\n"
    "}\r\n";

// "GMI", version 3 and nothing else: decompiles to the two header lines.
inline const std::string kHeaderOnly{"GMI\x03\x00\x00\x00", 7};

inline void isolateSettings() {
  QStandardPaths::setTestModeEnabled(true);
  QApplication::setQuitOnLastWindowClosed(false);
}

// Every test starts from an empty store.
inline void clearSettings() {
  for (const QString& app : {settingsApplication(Direction::Compile), settingsApplication(Direction::Decompile),
                             familyApplication()}) {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("gmfkit"), app);
    s.clear();
  }
}

inline QStringList storedKeys(Direction window) {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("gmfkit"), settingsApplication(window))
      .allKeys();
}

inline QVariant familySetting(const QString& key) {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("gmfkit"), familyApplication())
      .value(key);
}

inline void setFamilySetting(const QString& key, const QString& value) {
  QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("gmfkit"), familyApplication())
      .setValue(key, value);
}

inline void writeFile(const QString& path, const std::string& bytes) {
  QFile f(path);
  QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
  f.write(bytes.data(), qint64(bytes.size()));
}

inline std::string readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll().toStdString();
}

#ifdef GMFKIT_CLI_PATH
// The fixture document made a glTF in folder as a modder makes one (compile, export: ref.glb), and
// what the command line's import makes of it (ref.gmf).
inline bool gltfOfTheFixture(const QString& folder) {
  writeFile(folder + "/box_txt.gmf", kDocument);
  const std::string cli = "cd \"" + folder.toStdString() + "\" && \"" GMFKIT_CLI_PATH "\" ";
  return std::system((cli + "compile -q box_txt.gmf && " GMFKIT_CLI_PATH " export -q box.gmf -o ref.glb && " +
                      GMFKIT_CLI_PATH " import -q ref.glb 2>/dev/null")
                         .c_str()) == 0;
}
#endif

inline QStringList lines(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

inline QStringList qlines(const std::vector<std::string>& lines) {
  QStringList out;
  for (const auto& l : lines) out << QString::fromStdString(l);
  return out;
}

template <class T>
T* control(const QObject* owner, const char* name) {
  T* found = owner->findChild<T*>(QLatin1String(name));
  if (!found) qFatal("no control %s", name);
  return found;
}

// Records the boxes instead of showing them, and answers the questions as told.
class RecordingMessages final : public Messages {
 public:
  struct Shown {
    QMessageBox::Icon icon;
    QString text;
  };
  void show(QWidget*, QMessageBox::Icon icon, const QString& text) override { shown.push_back({icon, text}); }
  ReplaceAnswer askReplace(QWidget*, const QString& text) override {
    asked << text;
    return replaceAnswer;
  }
  bool openUrl(const QUrl& url) override {
    opened << url;
    return urlOpens;
  }
  std::vector<Shown> shown;
  QStringList asked;
  ReplaceAnswer replaceAnswer = ReplaceAnswer::Keep;
  QList<QUrl> opened;
  bool urlOpens = true;
};

// Polls for a modal widget while the code under test runs its own loop, and hands it to answer
// (once). Returns the answered widget's texts through what the lambda captures.
class ModalAnswerer : public QObject {
 public:
  explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        timer_.stop();
        ++answered;
        answer_(modal);
      }
    });
    timer_.start();
  }
  int answered = 0;

 private:
  std::function<void(QWidget*)> answer_;
  QTimer timer_;
};

}  // namespace gmf::gui::test
