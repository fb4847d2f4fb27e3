#pragma once
// The real program in a real terminal: a private tmux server with one 80x25
// pane, keys sent with send-keys, the screen read back with capture-pane
// (characters and colours), the cursor with display-message. Waits poll the
// pane until a deadline instead of sleeping for a fixed time.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace crform::e2e {

// One cell as the terminal shows it.
struct PaneCell {
  std::string glyph = " ";  // UTF-8
  int foreground = -1;      // text-mode colour 0-15 as seen (bold folds into 8-15); -1 default
  int background = -1;      // 0-7; -1 default
  bool blink = false;
  // False for a cell after the last one capture-pane reports on its row:
  // tmux leaves those out also where an erase filled them with a
  // background, so their background is not known from the capture.
  bool captured = true;
};

struct PaneScreen {
  std::vector<std::vector<PaneCell>> rows;

  // 1-based, as the program counts.
  const PaneCell& at(int row, int column) const {
    return rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }
  // The row's glyphs, trailing blanks removed.
  std::string text(int row) const;
  bool contains(const std::string& needle) const;
};

struct PaneCursor {
  int row = 0, column = 0;  // 1-based
  bool visible = false;
  bool alternateScreen = false;
};

struct PaneOptions {
  std::string locale = "C.UTF-8";  // LC_ALL in the pane
  std::string terminal;            // tmux's default-terminal; empty: tmux's own default
  int columns = 80, rows = 25;
};

class TmuxPane {
 public:
  // Why tmux cannot be used here, or nothing when it can.
  static std::optional<std::string> unavailable();

  // Starts a private tmux server running shellCommand (sh -c) in a fresh
  // temporary directory, which is also the command's working directory.
  // The server, and so the pane, gets the scrubbed environment of
  // tests/program_run.hpp with LC_ALL and LANG set to the options' locale;
  // the pane's TERM is tmux's default-terminal. The destructor ends the
  // server and kills whatever is left of the pane's session.
  explicit TmuxPane(const std::string& shellCommand, PaneOptions options = {});
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // tmux send-keys with these key names ("x", "Enter", "C-c").
  void sendKeys(const std::vector<std::string>& keys);
  PaneScreen capture();
  PaneCursor cursor();
  // The pid of the pane's first process (the shell).
  int panePid();
  // The pane's process tree: the first descendant with this command name.
  std::optional<int> findProcess(const std::string& name);
  void killPane();

  // Polls until the predicate holds; false when the deadline passed first.
  bool waitFor(const std::function<bool(const PaneScreen&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(15));
  bool waitForFile(const std::string& name,
                   std::chrono::milliseconds timeout = std::chrono::seconds(15));
  std::string readFile(const std::string& name) const;

  // Runs tmux with these arguments against this server; its standard output.
  std::string tmux(const std::vector<std::string>& args, int* status = nullptr);

 private:
  std::string socket_;
  std::filesystem::path dir_;
  int session_ = 0;  // the pane's session: its first process's pid
  PaneOptions options_;
};

// Parses capture-pane -p -e output into cells.
PaneScreen parseCapture(const std::string& output, int columns);

// Runs argv (no shell) in directory as tests start programs (a scrubbed
// environment: tests/program_run.hpp) and returns its standard output;
// status gets the wait status.
std::string runProgram(const std::vector<std::string>& argv, int* status = nullptr,
                       const std::filesystem::path& directory = ".");

// True once the process has ended (gone or a zombie).
bool processEnded(int pid);
// True while the process is stopped (job control).
bool processStopped(int pid);

// Polls until done() holds; false when the deadline passed first.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Quotes a word for sh.
std::string shellQuote(const std::string& word);

}  // namespace crform::e2e
