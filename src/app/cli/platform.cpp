#include "app/cli/platform.hpp"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace gmf::cli {

#ifdef _WIN32

namespace {

std::string narrow(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n) - 1);
  return out;
}

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

class WindowsShell final : public DropShell {
 public:
  bool hasConsole() override {
    // Explorer starts a console program on a console of its own; a prompt, a script or another
    // program shares one (or gives none), and there the output has a reader.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) return true;
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0;
  }

  void showMessage(std::string_view utf8Text, bool failure) override {
    // The console window Windows opened for us stays empty; close it so that only the message shows.
    FreeConsole();
    MessageBoxW(nullptr, widen(utf8Text).c_str(), L"gmfkit",
                MB_OK | (failure ? MB_ICONERROR : MB_ICONINFORMATION) | MB_SETFOREGROUND);
  }
};

}  // namespace

Utf8CommandLine::Utf8CommandLine(int argc, char** argv) {
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments_.push_back(narrow(wide[i]));
    LocalFree(wide);
  } else {
    arguments_.assign(argv, argv + argc);
  }
  previousOutputCodePage_ = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
}

Utf8CommandLine::~Utf8CommandLine() {
  // The code page belongs to the console, which the prompt that started us keeps using.
  if (previousOutputCodePage_ != 0) SetConsoleOutputCP(previousOutputCodePage_);
}

std::unique_ptr<DropShell> nativeDropShell() { return std::make_unique<WindowsShell>(); }

bool isTerminal(int fd) { return _isatty(fd) != 0; }

#else

namespace {

class ConsoleShell final : public DropShell {
 public:
  bool hasConsole() override { return true; }
  void showMessage(std::string_view, bool) override {}
};

}  // namespace

Utf8CommandLine::Utf8CommandLine(int argc, char** argv) : arguments_(argv, argv + argc) {}

Utf8CommandLine::~Utf8CommandLine() = default;

std::unique_ptr<DropShell> nativeDropShell() { return std::make_unique<ConsoleShell>(); }

#ifdef __EMSCRIPTEN__
// Under Node with its real file system (NODERAWFS) emscripten's isatty fails on a pipe: Node knows.
bool isTerminal(int fd) {
  return EM_ASM_INT({ return typeof process == 'object' && require('tty').isatty($0) ? 1 : 0; }, fd) != 0;
}
#else
bool isTerminal(int fd) { return isatty(fd) != 0; }
#endif

#endif

}  // namespace gmf::cli
