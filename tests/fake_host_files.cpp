#include "tests/fake_host_files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace crform::testing {

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (fs::temp_directory_path() / "crform-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // Make read-only test directories writable again so that everything goes.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string TemporaryDirectory::at(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::optional<std::string> TemporaryDirectory::bytes(std::string_view relative) const {
  std::ifstream in(at(relative), std::ios::binary);
  if (!in || fs::is_directory(at(relative))) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TemporaryDirectory::put(std::string_view relative, std::string_view bytes) const {
  std::ofstream out(at(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write test file " + std::string(relative));
}

void TemporaryDirectory::makeDirectory(std::string_view relative) const {
  fs::create_directories(at(relative));
}

void TemporaryDirectory::makeLink(std::string_view relative, const std::string& target) const {
  fs::create_symlink(target, at(relative));
}

std::vector<std::string> TemporaryDirectory::list() const {
  std::vector<std::string> entries;
  for (const auto& [name, content] : snapshot()) entries.push_back(name);
  return entries;
}

std::map<std::string, std::string> TemporaryDirectory::snapshot() const {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(path_); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(path_).string();
    if (it->is_symlink()) {
      entries[name + " -> " + fs::read_symlink(it->path()).string()] = "";
    } else if (it->is_directory()) {
      entries[name + "/"] = "";
    } else if (it->is_regular_file()) {
      entries[name] = bytes(name).value_or("");
    } else {
      entries[name + " (special)"] = "";
    }
  }
  return entries;
}

int FaultyHostFiles::logged(int error) {
  if (error != 0) calls.back() += " -> " + std::to_string(error);
  return error;
}

int FaultyHostFiles::fault(Op op, std::string entry) {
  calls.push_back(std::move(entry));
  auto it = faults_.find(op);
  if (it == faults_.end() || it->second.countdown <= 0) return 0;
  if (--it->second.countdown > 0) return 0;
  return it->second.error;
}

HostFiles::Opened FaultyHostFiles::openReadWrite(const HostName& name) {
  if (int error = fault(Op::openReadWrite, "open " + name.path)) {
    logged(error);
    return {error, -1, false};
  }
  Opened opened = real_.openReadWrite(name);
  logged(opened.error);
  if (opened.error == 0 && reportDevices) opened.characterDevice = true;
  return opened;
}

HostFiles::Opened FaultyHostFiles::create(const HostName& name) {
  if (int error = fault(Op::create, "create " + name.path)) {
    logged(error);
    return {error, -1, false};
  }
  Opened opened = real_.create(name);
  logged(opened.error);
  if (opened.error == 0 && reportDevices) opened.characterDevice = true;
  return opened;
}

int FaultyHostFiles::useRawTransfer(HostFile file) {
  if (int error = fault(Op::rawTransfer, "raw")) return logged(error);
  return logged(real_.useRawTransfer(file));
}

int FaultyHostFiles::size(HostFile file, std::uint64_t& bytes) {
  if (int error = fault(Op::size, "size")) return logged(error);
  return logged(real_.size(file, bytes));
}

int FaultyHostFiles::seek(HostFile file, std::uint64_t position) {
  if (int error = fault(Op::seek, "seek " + std::to_string(position))) return logged(error);
  return logged(real_.seek(file, position));
}

int FaultyHostFiles::read(HostFile file, std::size_t count, std::string& into) {
  if (int error = fault(Op::read, "read " + std::to_string(count))) return logged(error);
  return logged(real_.read(file, count, into));
}

int FaultyHostFiles::write(HostFile file, std::string_view bytes) {
  if (int error = fault(Op::write, "write " + std::to_string(bytes.size()))) return logged(error);
  return logged(real_.write(file, bytes));
}

int FaultyHostFiles::lock(HostFile file) {
  if (int error = fault(Op::lock, "lock")) return logged(error);
  return logged(real_.lock(file));
}

int FaultyHostFiles::close(HostFile file) {
  const int injected = fault(Op::close, "close");
  const int error = real_.close(file);
  return logged(injected != 0 ? injected : error);
}

}  // namespace crform::testing
