// Any byte stream from a telnet caller: the input filter never gives more
// data than came in, gives 0xFF only for IAC IAC, answers with whole
// negotiations only, gives the same for any split of the stream, and swallows
// no more than a subnegotiation's limit of what follows, whatever it was left
// in, and nothing of what follows a quiet gap but its first byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/door/telnet.hpp"

namespace {

using crform::platform::door::TelnetFilter;
using crform::platform::door::TelnetInput;
namespace telnet = crform::platform::door::telnet;

struct Whole {
  std::string data;
  std::string answers;
  std::vector<std::size_t> breaks;
  bool operator==(const Whole&) const = default;
};

void add(Whole& all, const TelnetInput& in) {
  for (const std::size_t at : in.breaks) all.breaks.push_back(all.data.size() + at);
  all.data += in.data;
  all.answers += in.answers;
}

// Feeds the stream in pieces of 1 to 7 bytes, the lengths taken in
// turn from `lengths` (every length when it is empty).
Whole feed(bool opened, std::string_view stream, std::string_view lengths) {
  TelnetFilter filter;
  if (opened) (void)filter.opening();
  Whole all;
  std::size_t i = 0;
  std::size_t turn = 0;
  while (i < stream.size()) {
    std::size_t n = stream.size() - i;
    if (!lengths.empty()) {
      n = std::min<std::size_t>(
          n, static_cast<unsigned char>(lengths[turn++ % lengths.size()]) % 7 + 1);
    }
    add(all, filter.receive(stream.substr(i, n), 0));
    i += n;
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  // The first byte: the door's opening sent first (top bit), and how many
  // of the bytes after it give the lengths of a split (low 3 bits).
  const bool opened = (bytes[0] & 0x80u) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(bytes + 1), size - 1);
  const std::string_view lengths =
      rest.substr(0, std::min<std::size_t>(bytes[0] & 7u, rest.size()));
  const std::string_view stream = rest.substr(lengths.size());

  const Whole whole = feed(opened, stream, {});
  if (whole.data.size() > stream.size()) std::abort();

  // 0xFF in the data only from IAC IAC: at most one for each pair of 0xFF
  // bytes in a row.
  std::size_t pairs = 0;
  for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
    if (stream[i] == '\xff' && stream[i + 1] == '\xff') {
      ++pairs;
      ++i;
    }
  }
  if (static_cast<std::size_t>(std::count(whole.data.begin(), whole.data.end(), '\xff')) > pairs)
    std::abort();

  // Answers: whole negotiations, IAC WILL/WONT/DO/DONT and an option, no
  // more than the negotiations that came in could ask for.
  if (whole.answers.size() % 3 != 0 || whole.answers.size() > stream.size()) std::abort();
  for (std::size_t i = 0; i < whole.answers.size(); i += 3) {
    const auto first = static_cast<std::uint8_t>(whole.answers[i]);
    const auto verb = static_cast<std::uint8_t>(whole.answers[i + 1]);
    if (first != telnet::iac || verb < telnet::will || verb > telnet::dont) std::abort();
  }
  for (const std::size_t at : whole.breaks)
    if (at > whole.data.size()) std::abort();

  // Whatever state the stream left the filter in, a key typed after enough
  // bytes with no IAC in them comes through: at most IAC, a verb or SB and
  // an option byte, and a subnegotiation's limit of payload are taken.
  {
    TelnetFilter filter;
    if (opened) (void)filter.opening();
    (void)filter.receive(stream, 0);
    (void)filter.receive(std::string(TelnetFilter::kSubnegotiationLimit + 2, 'x'), 0);
    const TelnetInput key = filter.receive("k", 0);
    if (key.data != "k") std::abort();
  }

  // Whatever state the stream left the filter in, no subnegotiation is open
  // after a quiet gap, and keys typed then come through: at most the first
  // byte is taken (the option of an IAC WILL the stream ended in).
  {
    TelnetFilter filter;
    if (opened) (void)filter.opening();
    (void)filter.receive(stream, 0);
    filter.tick(TelnetFilter::kSubnegotiationGapMs);
    if (filter.deadline()) std::abort();
    const TelnetInput keys = filter.receive("1k", TelnetFilter::kSubnegotiationGapMs);
    if (keys.data != "1k" && keys.data != "k") std::abort();
  }

  // The same for any split: byte by byte, and the fuzzer's own split.
  if (!(feed(opened, stream, std::string_view("\0", 1)) == whole)) std::abort();
  if (!lengths.empty() && !(feed(opened, stream, lengths) == whole)) std::abort();
  return 0;
}
