// A busy board: many doors at once on one machine, in one start directory,
// as a multi-node BBS runs them. For each number of doors, two boards: one
// where every caller applies under a handle of its own (a record file each)
// and one where all of them share one handle (one record file for all).
//
//   crform_bench_busy [--program PATH] [--doors N[,N...]] [--seconds S]
//                     [--handles own|shared|both]
//
// Each board: N callers connect to a loopback listener and each gets its
// door (`DoorRun`, tests/door_host.hpp: the accepted socket as the door's
// only descriptor beside standard streams on /dev/null, its node's
// DOOR32.SYS, --music off); the callers (`Caller`, tests/door_caller.hpp)
// answer the screen checks while the doors are started. Then:
//
// 1. Every door at the title ("Press Any Key"), output quiet for 0.5 s: for
//    S seconds (10 unless told) the CPU time of each door (utime + stime of
//    /proc/PID/stat) and its wake-ups (voluntary_ctxt_switches of every
//    thread, /proc/PID/task/*/status); then its memory (Pss and Rss of
//    /proc/PID/smaps_rollup) and threads.
// 2. Every caller types a key and "1": every door at the handle question,
//    the same again.
// 3. Every caller types the rest of its application (a test applicant with
//    answers of its own), each screen's keys as soon as its prompt shows,
//    all at once: how long until the last door ended, each door's exit
//    status, CPU time and peak memory (wait4), and the record files: with
//    own handles each holds its caller's record whole and once; with one
//    handle the file holds the N records, each whole and exactly once, in
//    any order, nothing cut, lost or mixed.
//
// A caller's side holds one descriptor per door (the door's copy of the
// socket is closed once it has started), so a board of N doors needs about
// N + 16 open files in this process: the soft RLIMIT_NOFILE is raised to
// the hard limit when it is below that, and the board refused with what is
// needed when the hard limit is too.
//
// This prints figures; nothing in it checks a time. It fails (exit code 1)
// when a board cannot be run (a door that does not start, a screen that
// does not come), after printing what it saw.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/door_host.hpp"
#include "tests/test_applicant.hpp"

#ifndef CRFORM_BINARY
#define CRFORM_BINARY "crform"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using crform::testing::Caller;
using crform::testing::Door32Sys;
using crform::testing::DoorListener;
using crform::testing::DoorRun;
using crform::testing::DoorSetup;
using crform::testing::ScriptStep;
using crform::testing::TestApplicant;

// Descriptors this process needs beside one per caller: the listener, the
// standard streams, and what a door's start holds for a moment (the
// accepted socket and its raised copy, /dev/null, the exec's pipe).
constexpr int kOwnDescriptors = 16;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ---------------------------------------------------------------------------
// What /proc says about a door

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after "name:" in a /proc file's text, or -1.
long long fieldOf(const std::string& text, const std::string& name) {
  const std::string key = "\n" + name + ":";
  const std::size_t at = ("\n" + text).find(key);
  if (at == std::string::npos) return -1;
  return std::strtoll(text.c_str() + at + key.size() - 1, nullptr, 10);
}

struct Idle {
  long long cpuTicks = 0;  // utime + stime
  long long runNs = 0;     // time on a CPU, all threads (schedstat)
  long long wakeups = 0;   // voluntary context switches, all threads
  long long involuntary = 0;
};

Idle idleOf(pid_t pid) {
  Idle idle;
  const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    // After the name: state is field 3; utime and stime are 14 and 15.
    for (int n = 3; n <= 15 && rest >> field; ++n) {
      if (n >= 14) idle.cpuTicks += std::stoll(field);
    }
  }
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    const std::string status = fileText((task.path() / "status").string());
    idle.wakeups += std::max(0LL, fieldOf(status, "voluntary_ctxt_switches"));
    idle.involuntary += std::max(0LL, fieldOf(status, "nonvoluntary_ctxt_switches"));
    idle.runNs += std::strtoll(fileText((task.path() / "schedstat").string()).c_str(), nullptr, 10);
  }
  return idle;
}

struct Memory {
  long long pssKiB = 0, rssKiB = 0;
  long long privateKiB = 0;  // Private_Clean + Private_Dirty: what the door alone holds
  int threads = 0;
};

Memory memoryOf(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string rollup = fileText(proc + "/smaps_rollup");
  // The rollup's first line is the range; "Rss:" and "Pss:" follow.
  const std::size_t body = rollup.find('\n');
  const std::string fields = body == std::string::npos ? "" : rollup.substr(body + 1);
  return {.pssKiB = fieldOf(fields, "Pss"),
          .rssKiB = fieldOf(fields, "Rss"),
          .privateKiB = fieldOf(fields, "Private_Clean") + fieldOf(fields, "Private_Dirty"),
          .threads = static_cast<int>(fieldOf(fileText(proc + "/status"), "Threads"))};
}

// ---------------------------------------------------------------------------
// The board

struct Options {
  std::string program = CRFORM_BINARY;
  std::vector<int> doors = {500};
  double seconds = 10;
  bool own = true, shared = true;
};

// Caller n's applicant: answers of its own; the handle its own ("H0001",
// a file name of 8.3 like every other) or the one all share.
TestApplicant applicantNumber(int n, bool sharedHandle) {
  const std::string number = std::to_string(n);
  char handle[16];
  std::snprintf(handle, sizeof handle, "H%04d", n + 1);
  return {.handle = sharedHandle ? "Johnny" : handle,
          .realName = "Caller " + number,
          .voicePhone = std::to_string(100 + n),
          .city = "City " + std::string(static_cast<std::size_t>(n % 7 + 1), 'x'),
          .zipCode = std::to_string(10000 + n),
          .age = std::to_string(18 + n % 60),
          .yearsOnBoards = number + " years",
          .references = "Ref " + number,
          .boardName = "Board " + number};
}

struct Line {
  TestApplicant applicant;
  std::unique_ptr<Caller> caller;
  std::unique_ptr<DoorRun> door;
  std::vector<ScriptStep> script;
  std::size_t step = 0;
  std::size_t typeUpTo = 0;   // the steps the caller may type now
  long long runNsBefore = 0;  // time on a CPU before the rest of the application was typed
  long long peakKiB = 0;      // the highest VmHWM seen while the door ran
  int threadsPeak = 0;
};

// Each running door's VmHWM and threads, kept where higher. (A child's
// ru_maxrss from wait4 cannot stand for its peak: it starts at the RSS the
// forking process had, which here grows with every caller.)
void samplePeaks(std::vector<Line>& lines) {
  for (Line& line : lines) {
    if (line.caller->ended()) continue;
    const std::string status = fileText("/proc/" + std::to_string(line.door->pid()) + "/status");
    line.peakKiB = std::max(line.peakKiB, fieldOf(status, "VmHWM"));
    line.threadsPeak = std::max(line.threadsPeak, static_cast<int>(fieldOf(status, "Threads")));
  }
}

// Reads whatever has come for any caller within timeoutMs, answering the
// doors' questions, and types each caller's next keys whose prompt shows
// (up to its typeUpTo). The bytes read.
std::size_t drive(std::vector<Line>& lines, int timeoutMs) {
  std::vector<pollfd> fds;
  std::vector<Line*> of;
  for (Line& line : lines) {
    if (line.caller && !line.caller->ended()) {
      fds.push_back({line.caller->fd(), POLLIN, 0});
      of.push_back(&line);
    }
  }
  std::size_t bytes = 0;
  if (::poll(fds.data(), fds.size(), timeoutMs) > 0) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Caller& caller = *of[i]->caller;
      const std::size_t before = caller.received().size();
      while (caller.pump(0) == Caller::Read::bytes) {
      }
      bytes += caller.received().size() - before;
    }
  }
  for (Line& line : lines) {
    if (!line.caller) continue;
    while (line.step < line.typeUpTo && line.step < line.script.size() &&
           line.script[line.step].ready(*line.caller)) {
      line.caller->type(line.script[line.step].keys);
      ++line.step;
    }
  }
  return bytes;
}

// Drives the callers until done holds for every line and nothing has come
// for quietMs; false at the deadline.
bool driveUntil(std::vector<Line>& lines, const std::function<bool(const Line&)>& done,
                std::chrono::seconds timeout, int quietMs,
                const std::function<void()>& meanwhile = {}) {
  const auto deadline = Clock::now() + timeout;
  auto quietSince = Clock::now();
  while (Clock::now() < deadline) {
    if (drive(lines, 20) > 0) quietSince = Clock::now();
    if (meanwhile) meanwhile();
    const bool all = std::all_of(lines.begin(), lines.end(), done);
    if (all && Clock::now() - quietSince >= std::chrono::milliseconds(quietMs)) return true;
  }
  return false;
}

struct IdleFigures {
  double seconds = 0;
  double cpuPercent = 0;   // of one core, all doors together
  double runMsPerS = 0;    // the same from schedstat, ms a second
  double wakeupsPerS = 0;  // all doors together
  double involuntaryPerS = 0;
  long long doorsAwake = 0;  // doors with any wake-up in the interval
  std::size_t bytes = 0;     // sent by the doors meanwhile
  Memory memoryMedian;
  long long pssTotal = 0;
  int threadsMax = 0;
};

IdleFigures idleFor(std::vector<Line>& lines, double seconds) {
  static const long hz = ::sysconf(_SC_CLK_TCK);
  IdleFigures f;
  std::vector<Idle> before;
  before.reserve(lines.size());
  for (const Line& line : lines) before.push_back(idleOf(line.door->pid()));
  const auto t0 = Clock::now();
  const auto end = t0 + std::chrono::duration<double>(seconds);
  // The callers keep reading (a door that sent anything would be counted),
  // but nothing is typed.
  while (Clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    f.bytes += drive(lines, static_cast<int>(std::max<long long>(left.count(), 1)));
  }
  f.seconds = secondsSince(t0);
  long long ticks = 0, runNs = 0, wakeups = 0, involuntary = 0;
  std::vector<Memory> memory;
  memory.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Idle after = idleOf(lines[i].door->pid());
    ticks += after.cpuTicks - before[i].cpuTicks;
    runNs += after.runNs - before[i].runNs;
    wakeups += after.wakeups - before[i].wakeups;
    involuntary += after.involuntary - before[i].involuntary;
    if (after.wakeups != before[i].wakeups) ++f.doorsAwake;
    memory.push_back(memoryOf(lines[i].door->pid()));
  }
  f.cpuPercent = 100.0 * static_cast<double>(ticks) / static_cast<double>(hz) / f.seconds;
  f.runMsPerS = static_cast<double>(runNs) / 1e6 / f.seconds;
  f.wakeupsPerS = static_cast<double>(wakeups) / f.seconds;
  f.involuntaryPerS = static_cast<double>(involuntary) / f.seconds;
  for (const Memory& m : memory) {
    f.pssTotal += m.pssKiB;
    f.threadsMax = std::max(f.threadsMax, m.threads);
  }
  const auto median = [&](auto field) {
    std::vector<long long> values;
    values.reserve(memory.size());
    for (const Memory& m : memory) values.push_back(field(m));
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
  };
  f.memoryMedian = {.pssKiB = median([](const Memory& m) { return m.pssKiB; }),
                    .rssKiB = median([](const Memory& m) { return m.rssKiB; }),
                    .privateKiB = median([](const Memory& m) { return m.privateKiB; }),
                    .threads = static_cast<int>(median([](const Memory& m) { return m.threads; }))};
  return f;
}

void printIdle(const char* where, const IdleFigures& f, std::size_t doors) {
  const double n = static_cast<double>(doors);
  std::printf(
      "  at %-13s %5.1f s: CPU %.3f %% of a core (%.5f %% a door; on a CPU %.3f ms/s), "
      "wake-ups %.2f/s (%.4f/s a door; %lld doors woke at all), involuntary %.2f/s, %zu bytes "
      "sent\n",
      where, f.seconds, f.cpuPercent, f.cpuPercent / n, f.runMsPerS, f.wakeupsPerS,
      f.wakeupsPerS / n, f.doorsAwake, f.involuntaryPerS, f.bytes);
  std::printf(
      "  %-16s memory a door (median): Pss %lld KiB, Rss %lld KiB, private %lld KiB, threads %d "
      "(at most %d); Pss of all %.1f MiB\n",
      "", f.memoryMedian.pssKiB, f.memoryMedian.rssKiB, f.memoryMedian.privateKiB,
      f.memoryMedian.threads, f.threadsMax, static_cast<double>(f.pssTotal) / 1024.0);
}

// Every record of the shared file: each a known applicant's, whole, once.
struct RecordCount {
  int whole = 0, twice = 0, broken = 0, missing = 0;
};

RecordCount countShared(const std::string& bytes, const std::vector<Line>& lines) {
  std::map<std::string, std::size_t> known;
  for (std::size_t i = 0; i < lines.size(); ++i) known[lines[i].applicant.record()] = i;
  const std::string& any = lines.front().applicant.record();
  std::size_t linesPerRecord = 0;
  for (std::size_t at = 0; (at = any.find("\r\n", at)) != std::string::npos; at += 2) {
    ++linesPerRecord;
  }
  RecordCount count;
  std::vector<bool> seen(lines.size(), false);
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = at;
    for (std::size_t n = 0; n < linesPerRecord && end != std::string::npos; ++n) {
      end = bytes.find("\r\n", end);
      if (end != std::string::npos) end += 2;
    }
    const std::string piece = bytes.substr(at, end == std::string::npos ? end : end - at);
    const auto it = known.find(piece);
    if (it == known.end()) {
      ++count.broken;
      if (count.broken == 1) {
        std::printf("  the first record not whole, at byte %zu:\n%s\n", at,
                    crform::testing::visibleBytes(piece.substr(0, 400)).c_str());
      }
    } else if (seen[it->second]) {
      ++count.twice;
    } else {
      seen[it->second] = true;
      ++count.whole;
    }
    if (end == std::string::npos) break;
    at = end;
  }
  count.missing = static_cast<int>(std::count(seen.begin(), seen.end(), false));
  return count;
}

std::string upper(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

struct BoardFigures {
  IdleFigures title, question;
  RecordCount records;
  double applySeconds = 0;
  bool ran = false;
};

BoardFigures runBoard(const Options& options, int doors, bool sharedHandle) {
  BoardFigures figures;
  std::printf("\n%d doors, %s\n", doors,
              sharedHandle ? "all under one handle (one record file)"
                           : "each under a handle of its own (a record file each)");
  std::fflush(stdout);
  std::string pattern = (std::filesystem::temp_directory_path() / "crform-busy-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path start = pattern;
  struct Removed {
    std::filesystem::path path;
    ~Removed() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } removed{start};

  DoorListener listener;
  std::vector<Line> lines(static_cast<std::size_t>(doors));
  const auto t0 = Clock::now();
  for (int n = 0; n < doors; ++n) {
    Line& line = lines[static_cast<std::size_t>(n)];
    line.applicant = applicantNumber(n, sharedHandle);
    line.script = crform::testing::wholeApplication(line.applicant);
    const std::string node = std::to_string(n + 1);
    try {
      line.caller = Caller::connectTo(listener.port());
      const int socket = listener.accept();
      if (socket < 0) throw std::runtime_error(std::string("accept: ") + std::strerror(errno));
      line.door = std::make_unique<DoorRun>(
          socket,
          DoorSetup{
              .program = options.program,
              .dropFilePath = "node" + node + "/DOOR32.SYS",
              .dropFile = [node](int s) { return Door32Sys{.handle = s, .node = node}.text(); },
              .options = {"--music", "off"},
              .directory = start});
      if (!line.door->started()) throw std::runtime_error("the door did not start");
    } catch (const std::exception& e) {
      std::printf("  door %d of %d could not be started: %s (errno %d, %s)\n", n + 1, doors,
                  e.what(), errno, std::strerror(errno));
      lines.resize(static_cast<std::size_t>(n));
      return figures;
    }
    // The doors started so far get their screen checks answered.
    drive(lines, 0);
  }
  const double startSeconds = secondsSince(t0);
  int descriptors = 0;
  std::error_code ec;
  for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    ++descriptors;
  }
  std::printf("  %d doors started in %.2f s; this process holds %d descriptors\n", doors,
              startSeconds, descriptors);

  // The callers for whom done does not hold: how many, and the first one's
  // screen.
  const auto stoppedAt = [&](const char* what, const std::function<bool(const Line&)>& done) {
    int stuck = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Line& line = lines[i];
      if (done(line)) continue;
      if (++stuck == 1) {
        const std::size_t step = std::min(line.step, line.script.size() - 1);
        std::printf("  caller %zu: keys typed up to %s, its screen:\n%s\n", i + 1,
                    line.script[step].what.c_str(), line.caller->screenText().c_str());
      }
    }
    std::printf("  %d of %zu callers did not get to %s\n", stuck, lines.size(), what);
  };

  // 1. The title.
  const auto at = [](std::size_t step) {
    return [step](const Line& line) { return line.script[step].ready(*line.caller); };
  };
  if (!driveUntil(lines, at(0), std::chrono::seconds(60), 500)) {
    stoppedAt("the title", at(0));
    return figures;
  }
  figures.title = idleFor(lines, options.seconds);
  printIdle("the title", figures.title, lines.size());

  // 2. The handle question.
  for (Line& line : lines) line.typeUpTo = 2;
  if (!driveUntil(lines, at(2), std::chrono::seconds(60), 500)) {
    stoppedAt("the handle question", at(2));
    return figures;
  }
  figures.question = idleFor(lines, options.seconds);
  printIdle("the question", figures.question, lines.size());

  // 3. The rest of every application, all at once.
  const auto t1 = Clock::now();
  for (Line& line : lines) {
    line.runNsBefore = idleOf(line.door->pid()).runNs;
    line.typeUpTo = line.script.size();
  }
  const auto ended = [](const Line& line) { return line.caller->ended(); };
  auto sampled = Clock::now();
  samplePeaks(lines);
  const bool allEnded = driveUntil(lines, ended, std::chrono::seconds(300), 0, [&] {
    if (Clock::now() - sampled < std::chrono::milliseconds(100)) return;
    samplePeaks(lines);
    sampled = Clock::now();
  });
  figures.applySeconds = secondsSince(t1);
  if (!allEnded) stoppedAt("the end", ended);
  int exitedWell = 0, notEnded = 0;
  std::vector<double> cpuMs, peakKiB;
  int threadsPeak = 0;
  for (Line& line : lines) {
    if (!line.door->waitEnd(std::chrono::seconds(15))) {
      ++notEnded;
      continue;
    }
    const int status = *line.door->status();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++exitedWell;
    const rusage& usage = line.door->program().usage();
    cpuMs.push_back(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3 -
                    static_cast<double>(line.runNsBefore) / 1e6);
    peakKiB.push_back(static_cast<double>(line.peakKiB));
    threadsPeak = std::max(threadsPeak, line.threadsPeak);
  }
  const auto medianOf = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const auto maxOf = [](const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
  };
  std::printf(
      "  the applications typed at once: the last door ended after %.2f s; %d exited with 0, "
      "%zu otherwise, %d still running; CPU a door from the handle question on %.1f ms median "
      "(%.1f max); "
      "VmHWM seen %.0f "
      "KiB median (%.0f max), threads at most %d\n",
      figures.applySeconds, exitedWell,
      lines.size() - static_cast<std::size_t>(exitedWell) - static_cast<std::size_t>(notEnded),
      notEnded, medianOf(cpuMs), maxOf(cpuMs), medianOf(peakKiB), maxOf(peakKiB), threadsPeak);

  // The record files.
  std::vector<std::string> expected;
  if (sharedHandle) {
    figures.records = countShared(lines.front().door->file("JOHNNY"), lines);
    expected.emplace_back("JOHNNY");
  } else {
    for (const Line& line : lines) {
      const std::string name = upper(line.applicant.handle);
      expected.push_back(name);
      const std::string bytes = line.door->file(name);
      const int copies = crform::testing::wholeRecords(bytes, line.applicant.record());
      if (bytes.empty()) {
        ++figures.records.missing;
      } else if (copies == 1) {
        ++figures.records.whole;
      } else if (copies > 1) {
        ++figures.records.twice;
      } else {
        if (++figures.records.broken == 1) {
          std::printf("  %s is not its record:\n%s\n", name.c_str(),
                      crform::testing::visibleBytes(bytes.substr(0, 400)).c_str());
        }
      }
    }
  }
  int others = 0;
  for (const auto& entry : std::filesystem::directory_iterator(start, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && name.starts_with("node")) continue;
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
      if (++others == 1) std::printf("  a file no door should have left: %s\n", name.c_str());
    }
  }
  const RecordCount& r = figures.records;
  std::printf(
      "  records: %d of %zu whole and once; %d twice, %d not whole or mixed, %d lost; %d other "
      "files\n",
      r.whole, lines.size(), r.twice, r.broken, r.missing, others);
  figures.ran = allEnded && exitedWell == doors && r.whole == doors && others == 0;
  return figures;
}

// ---------------------------------------------------------------------------
// Limits

// Makes room for a board of doors: the soft limit of open files raised to
// the hard one when it is too low. False (with why) when even the hard one
// is.
bool roomFor(int doors) {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t needed = static_cast<rlim_t>(doors + kOwnDescriptors);
  if (files.rlim_cur >= needed) return true;
  if (files.rlim_max < needed) {
    std::printf(
        "%d doors need %llu open files in this process; the hard limit is %llu (raise it: "
        "ulimit -Hn as root, or the limits of the session)\n",
        doors, static_cast<unsigned long long>(needed),
        static_cast<unsigned long long>(files.rlim_max));
    return false;
  }
  const rlim_t was = files.rlim_cur;
  files.rlim_cur = files.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
    std::printf("cannot raise the open files' limit: %s\n", std::strerror(errno));
    return false;
  }
  std::printf(
      "open files: soft limit raised from %llu to the hard limit %llu (%d doors need %llu)\n",
      static_cast<unsigned long long>(was), static_cast<unsigned long long>(files.rlim_max), doors,
      static_cast<unsigned long long>(needed));
  return true;
}

void printLimits() {
  rlimit files{}, processes{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  ::getrlimit(RLIMIT_NPROC, &processes);
  const auto text = [](rlim_t v) {
    return v == RLIM_INFINITY ? std::string("unlimited") : std::to_string(v);
  };
  const auto firstLine = [](const std::string& path) {
    const std::string all = fileText(path);
    return all.substr(0, all.find('\n'));
  };
  std::printf(
      "limits: open files %s (hard %s), processes of the user %s, pid_max %s, threads-max %s; "
      "%ld CPUs, load %s\n",
      text(files.rlim_cur).c_str(), text(files.rlim_max).c_str(), text(processes.rlim_cur).c_str(),
      firstLine("/proc/sys/kernel/pid_max").c_str(),
      firstLine("/proc/sys/kernel/threads-max").c_str(), ::sysconf(_SC_NPROCESSORS_ONLN),
      firstLine("/proc/loadavg").c_str());
}

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "crform_bench_busy: %s\nusage: crform_bench_busy [--program PATH] "
               "[--doors N[,N...]] [--seconds S] [--handles own|shared|both]\n",
               why);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) usage(("no value after " + arg).c_str());
    const std::string value = argv[++i];
    if (arg == "--program") {
      options.program = value;
    } else if (arg == "--doors") {
      options.doors.clear();
      std::istringstream list(value);
      for (std::string n; std::getline(list, n, ',');) {
        const int doors = std::atoi(n.c_str());
        if (doors <= 0) usage(("not a number of doors: " + n).c_str());
        options.doors.push_back(doors);
      }
    } else if (arg == "--seconds") {
      options.seconds = std::atof(value.c_str());
      if (options.seconds <= 0) usage("--seconds needs a time over 0");
    } else if (arg == "--handles") {
      if (value != "own" && value != "shared" && value != "both")
        usage("--handles own|shared|both");
      options.own = value != "shared";
      options.shared = value != "own";
    } else {
      usage(("unknown option " + arg).c_str());
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (auto missing = crform::testing::doorModeMissing(options.program)) {
    std::printf("crform_bench_busy: %s\n", missing->c_str());
    return 1;
  }
  printLimits();
  bool allRan = true;
  struct Row {
    int doors;
    bool shared;
    BoardFigures figures;
  };
  std::vector<Row> rows;
  for (const int doors : options.doors) {
    if (!roomFor(doors)) return 1;
    for (const bool shared : {false, true}) {
      if (shared ? !options.shared : !options.own) continue;
      rows.push_back({doors, shared, runBoard(options, doors, shared)});
      allRan = allRan && rows.back().figures.ran;
    }
  }
  std::printf(
      "\n| doors | handles | Pss a door | Rss a door | threads | title: CPU %% of a core | "
      "wake-ups/s | question: CPU %% of a core | wake-ups/s | records whole once | last door "
      "ended |\n"
      "| ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
  for (const Row& row : rows) {
    const BoardFigures& f = row.figures;
    std::printf(
        "| %d | %s | %.2f MiB | %.2f MiB | %d | %.2f | %.2f | %.2f | %.2f | %d of %d | %.1f s |\n",
        row.doors, row.shared ? "one" : "own",
        static_cast<double>(f.question.memoryMedian.pssKiB) / 1024.0,
        static_cast<double>(f.question.memoryMedian.rssKiB) / 1024.0, f.question.threadsMax,
        f.title.cpuPercent, f.title.wakeupsPerS, f.question.cpuPercent, f.question.wakeupsPerS,
        f.records.whole, row.doors, f.applySeconds);
  }
  return allRan ? 0 : 1;
}
