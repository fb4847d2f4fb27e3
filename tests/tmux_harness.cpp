#include "tests/tmux_harness.hpp"

#include "tests/process_watch.hpp"

#include "tests/program_run.hpp"
#include "tests/virtual_terminal.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace crform::e2e {
namespace {

// ANSI colour numbers 0-7 as text-mode colour numbers.
constexpr int kTextModeColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Pen {
  int ansiForeground = -1;  // 0-15 or -1
  int ansiBackground = -1;  // 0-7 or -1
  bool bold = false;
  bool blink = false;

  PaneCell cell(std::string glyph) const {
    PaneCell c;
    c.glyph = std::move(glyph);
    if (ansiForeground >= 0) {
      const int base = kTextModeColour[ansiForeground & 7];
      c.foreground = base + ((ansiForeground >= 8 || bold) ? 8 : 0);
    } else if (bold) {
      c.foreground = 15;  // the default colour made bright
    }
    if (ansiBackground >= 0) c.background = kTextModeColour[ansiBackground & 7];
    c.blink = blink;
    return c;
  }

  void apply(const std::vector<int>& params) {
    if (params.empty()) {
      *this = Pen{};
      return;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int p = params[i];
      if (p == 0) {
        *this = Pen{};
      } else if (p == 1) {
        bold = true;
      } else if (p == 22) {
        bold = false;
      } else if (p == 5 || p == 6) {
        blink = true;
      } else if (p == 25) {
        blink = false;
      } else if (p >= 30 && p <= 37) {
        ansiForeground = p - 30;
      } else if (p == 39) {
        ansiForeground = -1;
      } else if (p >= 90 && p <= 97) {
        ansiForeground = p - 90 + 8;
      } else if (p >= 40 && p <= 47) {
        ansiBackground = p - 40;
      } else if (p >= 100 && p <= 107) {
        ansiBackground = p - 100;
      } else if (p == 49) {
        ansiBackground = -1;
      } else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
        const int n = params[i + 2];
        if (p == 38) ansiForeground = n < 16 ? n : -1;
        if (p == 48) ansiBackground = n < 8 ? n : -1;
        i += 2;
      }
    }
  }
};

std::size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

std::filesystem::path makeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "crform-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string uniqueSocket() {
  static std::atomic<int> counter{0};
  return "crform-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

std::string PaneScreen::text(int row) const {
  std::string out;
  for (const PaneCell& c : rows[static_cast<std::size_t>(row - 1)]) out += c.glyph;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool PaneScreen::contains(const std::string& needle) const {
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r) {
    if (text(r).find(needle) != std::string::npos) return true;
  }
  return false;
}

PaneScreen parseCapture(const std::string& output, int columns) {
  PaneScreen screen;
  Pen pen;
  bool shifted = false;  // SO: the line-drawing set
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<PaneCell> row;
    for (std::size_t i = 0; i < line.size();) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (c == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
        std::size_t j = i + 2;
        std::vector<int> params;
        int value = 0;
        bool any = false;
        while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) ||
                                   line[j] == ';' || line[j] == ':')) {
          if (line[j] == ';' || line[j] == ':') {
            params.push_back(any ? value : 0);
            value = 0;
            any = false;
          } else {
            value = value * 10 + (line[j] - '0');
            any = true;
          }
          ++j;
        }
        if (any || !params.empty()) params.push_back(any ? value : 0);
        if (j < line.size() && line[j] == 'm') pen.apply(params);
        i = j + 1;
        continue;
      }
      if (c == 0x1B && i + 2 < line.size() && (line[i + 1] == '(' || line[i + 1] == ')')) {
        if (line[i + 1] == '(') shifted = line[i + 2] == '0';
        i += 3;
        continue;
      }
      if (c == 0x0E || c == 0x0F) {
        shifted = c == 0x0E;
        ++i;
        continue;
      }
      const std::size_t n = std::min(utf8Length(c), line.size() - i);
      std::string glyph = line.substr(i, n);
      if (shifted && n == 1) glyph = testing::decGraphicsGlyph(line[i]);  // drawn with SO/SI
      row.push_back(pen.cell(glyph));
      i += n;
    }
    while (static_cast<int>(row.size()) < columns) row.push_back(PaneCell{.captured = false});
    screen.rows.push_back(std::move(row));
  }
  return screen;
}

std::string runProgram(const std::vector<std::string>& argv, int* status,
                       const std::filesystem::path& directory) {
  // Started as the tests start the program: the test runner's terminal
  // variables (TMUX among them: the tests may run inside tmux) stay out, so
  // a tmux server started here and its panes have none of them either.
  testing::ProgramRun run({.command = argv,
                           .in = testing::Stream::nothing,
                           .out = testing::Stream::pipe,
                           .err = testing::Stream::nothing,
                           .directory = directory});
  const std::optional<int> st = run.end(std::chrono::minutes(1));
  if (status) *status = st.value_or(-1);
  return run.output();
}

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // A look may ask tmux: not more often than every 20 ms.
  return testing::pollUntil(done, timeout, std::chrono::milliseconds(20));
}

namespace {

// The state letter of /proc/<pid>/stat; 'X' when there is no such process.
// Read with plain read(): a process reaped while its stat file is read makes
// the read fail with ESRCH, which a file stream would throw as an exception.
char processState(int pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 'X';
  std::string all(512, '\0');
  const ssize_t got = ::read(fd, all.data(), all.size());
  ::close(fd);
  if (got <= 0) return 'X';
  all.resize(static_cast<std::size_t>(got));
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos || close + 2 >= all.size()) return 'X';
  return all[close + 2];
}

}  // namespace

bool processEnded(int pid) {
  const char state = processState(pid);
  return state == 'Z' || state == 'X';
}

bool processStopped(int pid) {
  return processState(pid) == 'T';
}

std::string shellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::optional<std::string> TmuxPane::unavailable() {
  int status = 0;
  const std::string version = runProgram({"tmux", "-V"}, &status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "tmux is not installed";
  return std::nullopt;
}

TmuxPane::TmuxPane(const std::string& shellCommand, PaneOptions options)
    : socket_(uniqueSocket()), dir_(makeTempDir()), options_(std::move(options)) {
  {
    std::ofstream conf(dir_ / "tmux.conf");
    conf << "set -g status off\n";
    if (!options_.terminal.empty()) conf << "set -g default-terminal " << options_.terminal << "\n";
  }
  const std::string command = "cd " + shellQuote(dir_.string()) + " && " + shellCommand;
  int status = 0;
  // The server starts in the pane's directory (and so is found there by
  // whoever looks for what a test left running).
  runProgram({"tmux",
              "-L",
              socket_,
              "-f",
              (dir_ / "tmux.conf").string(),
              "new-session",
              "-d",
              "-s",
              "crform",
              "-x",
              std::to_string(options_.columns),
              "-y",
              std::to_string(options_.rows),
              "-e",
              "LC_ALL=" + options_.locale,
              "-e",
              "LANG=" + options_.locale,
              "sh",
              "-c",
              command},
             &status, dir_);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("tmux new-session failed");
  }
  session_ = panePid();
}

TmuxPane::~TmuxPane() {
  runProgram({"tmux", "-L", socket_, "kill-server"}, nullptr, dir_);
  // The pane's shell leads a session of its own. What of it outlives the
  // server (a process that ignores the hang-up, one started after the pane
  // was closed) is killed, so nothing a test started runs on.
  if (session_ > 1) {
    pollUntil(
        [&] {
          const std::vector<pid_t> left = testing::processesOfSession(session_);
          for (int pid : left) ::kill(pid, SIGKILL);
          return left.empty();
        },
        std::chrono::seconds(5));
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TmuxPane::tmux(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> argv = {"tmux", "-L", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, status, dir_);
}

void TmuxPane::sendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "crform"};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(args);
}

PaneScreen TmuxPane::capture() {
  const std::string out = tmux({"capture-pane", "-p", "-e", "-N", "-t", "crform"});
  return parseCapture(out, options_.columns);
}

PaneCursor TmuxPane::cursor() {
  const std::string out = tmux({"display-message", "-p", "-t", "crform",
                                "#{cursor_x} #{cursor_y} #{cursor_flag} #{alternate_on}"});
  PaneCursor c;
  int x = 0, y = 0, flag = 0, alternate = 0;
  std::istringstream in(out);
  in >> x >> y >> flag >> alternate;
  c.column = x + 1;
  c.row = y + 1;
  c.visible = flag != 0;
  c.alternateScreen = alternate != 0;
  return c;
}

int TmuxPane::panePid() {
  const std::string out = tmux({"display-message", "-p", "-t", "crform", "#{pane_pid}"});
  return std::atoi(out.c_str());
}

std::optional<int> TmuxPane::findProcess(const std::string& name) {
  // Walk the process table from the pane's shell down; never from the top
  // of the table when the pane cannot be asked (someone else's processes).
  const int shell = panePid();
  if (shell <= 1) return std::nullopt;
  std::vector<int> parents = {shell};
  for (int depth = 0; depth < 4 && !parents.empty(); ++depth) {
    std::vector<int> children;
    // A process that ends while the table is read must not end the walk:
    // no step of it may throw (ESRCH from an entry that has just gone).
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::filesystem::directory_entry& entry = *it;
      const std::string pidText = entry.path().filename().string();
      if (pidText.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const std::size_t open = all.find('('), close = all.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      const std::string comm = all.substr(open + 1, close - open - 1);
      std::istringstream rest(all.substr(close + 2));
      char state = 0;
      int ppid = 0;
      rest >> state >> ppid;
      for (int parent : parents) {
        if (ppid != parent) continue;
        if (comm == name && state != 'Z') return std::stoi(pidText);
        children.push_back(std::stoi(pidText));
      }
    }
    parents = children;
  }
  return std::nullopt;
}

void TmuxPane::killPane() {
  tmux({"kill-pane", "-t", "crform"});
}

bool TmuxPane::waitFor(const std::function<bool(const PaneScreen&)>& done,
                       std::chrono::milliseconds timeout) {
  return pollUntil([&] { return done(capture()); }, timeout);
}

bool TmuxPane::waitForFile(const std::string& name, std::chrono::milliseconds timeout) {
  // A file counts once it ends in a newline (the writer has finished it).
  return pollUntil(
      [&] {
        const std::string text = readFile(name);
        return !text.empty() && text.back() == '\n';
      },
      timeout);
}

std::string TmuxPane::readFile(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace crform::e2e
