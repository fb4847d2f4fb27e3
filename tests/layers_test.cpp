// The layers of docs/architecture.md, read from the sources' own #include
// lines: each folder includes only what the map lets it, so nothing points
// back up. A wrong include shows as the file and the line it stands on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace crform {
namespace {

namespace fs = std::filesystem;

struct Layer {
  const char* folder;
  std::vector<std::string_view> refused;  // include paths it must not start with
};

// Every quoted include of every source under folder that starts with one of
// refused, as "file:line: include".
std::vector<std::string> includesRefused(const Layer& layer) {
  std::vector<std::string> found;
  const fs::path root(CRFORM_SOURCE_DIR);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / layer.folder)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      constexpr std::string_view kInclude = "#include \"";
      if (!line.starts_with(kInclude)) continue;
      const std::string_view path = std::string_view(line).substr(kInclude.size());
      for (const std::string_view prefix : layer.refused) {
        if (path.starts_with(prefix)) {
          found.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(number) +
                          ": " + line);
        }
      }
    }
  }
  return found;
}

TEST(Layers, NoFolderIncludesALayerAboveIt) {
  const Layer layers[] = {
      {"console", {"app/", "platform/", "run/"}},
      {"app", {"platform/", "run/"}},
      // The platform implements console's seams; the console itself is put
      // up above it, in run/.
      {"platform", {"app/", "run/", "console/console.hpp"}},
      // The runs get the application as a function.
      {"run", {"app/"}},
  };
  for (const Layer& layer : layers) {
    EXPECT_EQ(includesRefused(layer), std::vector<std::string>{}) << layer.folder;
  }
}

}  // namespace
}  // namespace crform
