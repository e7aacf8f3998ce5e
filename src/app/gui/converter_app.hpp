// The program's two converter windows and how they meet: the interactive start with the last used
// mode, the switch between the windows, and the batch conversion of one file given as argument.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "app/gui/messages.hpp"
#include "files/naming.hpp"

namespace gmf::gui {

class ConverterWindow;

class ConverterApp : public QObject {
  Q_OBJECT

 public:
  // messages answers the message boxes; null shows real ones.
  explicit ConverterApp(Messages* messages = nullptr);
  ~ConverterApp() override;

  ConverterWindow& window(Direction direction);

  // Restores both windows' paths and shows the last used one, centred on the screen.
  void start();
  // Converts the one file named by argument by its name, as a dropped file, and says how it went;
  // returns the program's exit code (0 when the conversion succeeded).
  int runBatch(const QString& argument);

 signals:
  // A window was closed: the program ends.
  void finished();

 private:
  void switchFrom(ConverterWindow& from);

  std::unique_ptr<Messages> ownMessages_;
  Messages& messages_;
  std::unique_ptr<ConverterWindow> compiler_;
  std::unique_ptr<ConverterWindow> decompiler_;
};

}  // namespace gmf::gui
