// The built command on real files in a scratch folder: its whole output and
// its status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::Options;
using e2e::Outcome;
using e2e::run;
using e2e::timeless;

using EndToEnd = e2e::Scratch;

// One row of a trace: its name, offset, time and rate as written.
struct Row {
  std::string name;
  long long offset = 0;
  double seconds = 0;
  std::string rate;
  int file = 0;  // which of the trace's files, counted from 0
};

// The rows of the trace at `path`, after its header, which must be there.
std::vector<Row> trace_rows(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<Row> rows;
  if (!std::getline(in, line) || line != "name\toffset\tseconds\tMiB/s") {
    ADD_FAILURE() << "no header in " << path << ": " << line;
    return rows;
  }
  int file = 0;
  while (std::getline(in, line)) {
    // Two blank lines between one file's rows and the next's, which
    // gnuplot reads as its data sets.
    if (line.empty()) {
      const bool after_rows = !rows.empty() && rows.back().file == file;
      if (!std::getline(in, line) || !line.empty() || !after_rows)
        ADD_FAILURE() << "blank lines other than two after a file's rows in "
                      << path;
      ++file;
      continue;
    }
    Row r;
    r.file = file;
    std::istringstream fields(line);
    std::string offset, seconds;
    std::getline(fields, r.name, '\t');
    std::getline(fields, offset, '\t');
    std::getline(fields, seconds, '\t');
    std::getline(fields, r.rate);
    r.offset = std::stoll(offset);
    r.seconds = std::stod(seconds);
    rows.push_back(r);
  }
  return rows;
}

// The seconds a line's time says: "NAME  SIZE  S s M mcs ...".
double line_seconds(const std::string& line) {
  std::istringstream words(line.substr(line.find("  ", line.find("  ") + 2)));
  long long s = 0, m = 0;
  std::string unit;
  words >> s >> unit >> m;
  return static_cast<double>(s) + static_cast<double>(m) / 1e6;
}

// A trace's rows of one file: offsets and times rising, each rate the one
// over its interval, at most 1,024 samples and the end, which is the
// file's size at the line's time.
void expect_trace(const std::vector<Row>& rows, long long size,
                  double line_time, const std::string& what) {
  ASSERT_FALSE(rows.empty()) << what;
  EXPECT_LE(rows.size(), 1025u) << what;
  long long offset = 0;
  double seconds = 0;
  for (const Row& r : rows) {
    EXPECT_GT(r.offset, offset) << what;
    EXPECT_GE(r.seconds, seconds) << what;
    if (r.seconds > seconds) {
      const double rate = static_cast<double>(r.offset - offset) / 1048576 /
                          (r.seconds - seconds);
      EXPECT_NEAR(std::stod(r.rate), rate, rate * 1e-3 + 1e-3)
          << what << " at " << r.offset;
    } else {
      EXPECT_EQ(r.rate, "nan") << what;
    }
    offset = r.offset;
    seconds = r.seconds;
  }
  EXPECT_EQ(rows.back().offset, size) << what;
  EXPECT_DOUBLE_EQ(rows.back().seconds, line_time) << what;
}

TEST_F(EndToEnd, MeasuresEveryFileInOrder) {
  std::string a = file("a", 100000), e = file("empty", 0),
              c = file("chunk", 65536);
  Outcome r = run({a, e, c, a});
  EXPECT_EQ(timeless(r.out),
            a + "  100000  T - read OK\n" + e + "  0  T - read OK\n" + c +
                "  65536  T - read OK\n" + a + "  100000  T - read OK\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(EndToEnd, StopsAtTheFirstNameThatCantBeOpened) {
  std::string a = file("a", 10), c = file("c", 10);
  mkfifo(path("fifo").c_str(), 0600);
  mkdir(path("dir").c_str(), 0700);
  ASSERT_EQ(symlink(path("dir").c_str(), path("to-dir").c_str()), 0);
  ASSERT_EQ(symlink(path("gone").c_str(), path("dangling").c_str()), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = path("socket");
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  const char* refused[] = {
      "missing",   // no such file
      "dir",       // a directory
      "to-dir",    // a link to one
      "dangling",  // a link to nothing
      "fifo",      // no writer: must not wait for one
      "socket",
  };
  for (const char* name : refused) {
    Outcome r = run({a, path(name), c});
    EXPECT_EQ(timeless(r.out), a + "  10  T - read OK\n" + path(name) +
                                   " Error: Open file failed\n")
        << name;
    EXPECT_EQ(r.status, 20) << name;
  }
  Outcome r = run({"/dev/null"});  // a character device
  EXPECT_EQ(r.out, "/dev/null Error: Open file failed\n");
  close(sock);
}

TEST_F(EndToEnd, FollowsALinkToAFile) {
  file("target", 5);
  ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
  Outcome r = run({path("link")});
  EXPECT_EQ(timeless(r.out), path("link") + "  5  T - read OK\n");
}

TEST_F(EndToEnd, ArgumentsByTheTemplate) {
  std::string a = file("a", 3);
  struct {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{}, "Error: Need file name\n", 20},
      {{"NAMES"}, "Error: Need file name\n", 20},
      {{"names", a}, a + "  3  T - read OK\n", 0},
      {{"NAMES=" + a}, a + "  3  T - read OK\n", 0},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(timeless(r.out), c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
  }
}

TEST_F(EndToEnd, NamesArePrintedExactlyAsGiven) {
  const std::string names[] = {"with blank", "100%d %s %n", "\xc3\xa9t\xc3\xa9",
                               "\xff\xfe"};
  for (const auto& n : names) {
    std::string p = file(n, 7);
    Outcome r = run({p});
    EXPECT_EQ(timeless(r.out), p + "  7  T - read OK\n");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(EndToEnd, AQuestionMarkAsksForTheNames) {
  std::string a = file("a b", 4), c = file("c", 0);
  Options o;
  o.input = "\"" + a + "\" " + c + "\n";
  Outcome r = run({"?"}, o);
  EXPECT_EQ(timeless(r.out), "NAMES/M/A: " + a + "  4  T - read OK\n" + c +
                                 "  0  T - read OK\n");
  EXPECT_EQ(r.status, 0);

  r = run({"?"});  // nothing typed
  EXPECT_EQ(r.out, "NAMES/M/A: Error: Need file name\n");
  EXPECT_EQ(r.status, 20);
}

// The prompt reads its line and no further: what follows is the next
// reader's, from a pipe as from a file.
TEST_F(EndToEnd, ThePromptLeavesTheRestOfItsInput) {
  if (std::system("bash -c true") != 0) GTEST_SKIP() << "no bash";
  std::string d = file("data", 4);
  // Longer than the first block the line is read into.
  std::string names;
  std::string measured;
  for (int i = 0; i < 100; ++i) {
    names += d + " ";
    measured += d + "  4  T - read OK\n";
  }
  const struct {
    bool from_file;
    std::string line;
    std::string out;  // the command's, after the prompt
  } cases[] = {
      {false, d, d + "  4  T - read OK\n"},
      {false, names, measured},
      {true, d, d + "  4  T - read OK\n"},
      {true, names, measured},
  };
  const std::string input = path("input");
  for (const auto& c : cases) {
    std::string text = c.line + "\nrest\nand more\n";
    Options o;
    o.wrapper = {"bash", "-c", "\"$0\" \"$@\"; cat"};
    if (c.from_file) {
      std::ofstream(input) << text;
      o.stdin_path = input.c_str();
    } else {
      o.input = text;
    }
    Outcome r = run({"?"}, o);
    EXPECT_EQ(timeless(r.out), "NAMES/M/A: " + c.out + "rest\nand more\n")
        << (c.from_file ? "file, " : "pipe, ") << c.line.size();
    EXPECT_EQ(r.status, 0);
  }
}

// A NUL byte can't be in a name: a line with one fails the parse, wherever
// it stands, rather than being cut there.
TEST_F(EndToEnd, APromptedLineWithANulFails) {
  std::string d = file("data", 4);
  const std::string lines[] = {
      d + std::string(1, '\0') + "\n",
      d + std::string(1, '\0') + "junk\n",
      std::string(1, '\0') + d + "\n",
  };
  for (const auto& line : lines) {
    Options o;
    o.input = line;
    Outcome r = run({"?"}, o);
    EXPECT_EQ(r.out, "NAMES/M/A: Error: Need file name\n")
        << testing::PrintToString(line);
    EXPECT_EQ(r.status, 20) << testing::PrintToString(line);
  }
}

// Whether `signal` waits to be taken by process `pid`, by the kernel's
// account: sent to the process or to one of its threads.
bool pending(pid_t pid, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  bool waits = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0)
      continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    waits = waits || (mask >> (signal - 1) & 1) != 0;
  }
  return waits;
}

// Ctrl-C, pressed while the command waits at the prompt, ends the run there,
// as a failed parse: nothing typed after it is opened.
TEST_F(EndToEnd, CtrlCAtThePromptEndsTheRun) {
  std::string f = file("f", 200000);
  Options o;
  o.wait_for = "NAMES/M/A: ";
  o.then = [&](pid_t pid) {
    kill(pid, SIGINT);
    // Typed once the signal is taken, or, ignored, gone.
    EXPECT_TRUE(e2e::wait_until([&] { return !pending(pid, SIGINT); },
                                std::chrono::seconds(20)));
    return f + "\n";
  };
  Outcome r = run({"?"}, o);
  EXPECT_EQ(r.out, "NAMES/M/A: Error: Need file name\n");
  EXPECT_EQ(r.status, 20);

  // Started in the background, with SIGINT ignored: it stays ignored.
  o.ignore_sigint = true;
  r = run({"?"}, o);
  EXPECT_EQ(timeless(r.out), "NAMES/M/A: " + f + "  200000  T - read OK\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(EndToEnd, AReportThatCantBeWrittenIsNoSuccess) {
  Options o;
  o.stdout_path = "/dev/full";
  EXPECT_EQ(run({file("a", 1)}, o).status, 20);
}

// Counts of 64 bits: past 4 GiB the size and the reads stay exact.
TEST_F(EndToEnd, ASparseFileBeyond4GiB) {
  std::string p = path("sparse");
  const long long size = (4LL << 30) + 65537;
  int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  if (ftruncate(fd, size) != 0) {
    close(fd);
    GTEST_SKIP() << "this file system takes no sparse file of that size";
  }
  close(fd);
  // Traced: samples at equal steps of whole chunks, at most 1,024.
  const std::string trace = path("trace");
  Options o;
  o.wrapper = {"env", "PELMORA_TRACE=" + trace};
  Outcome r = run({p}, o);
  EXPECT_EQ(timeless(r.out), p + "  4295032833  T - read OK\n");
  EXPECT_EQ(r.status, 0);
  const std::vector<Row> rows = trace_rows(trace);
  expect_trace(rows, size, line_seconds(r.out), "4 GiB");
  ASSERT_GE(rows.size(), 2u);
  // 65,537 chunks: 65 a step, the fewest that make no more than 1,024.
  EXPECT_EQ(rows[0].offset, 65LL << 16);
  EXPECT_EQ(rows[1].offset, 130LL << 16);
}

// PELMORA_TRACE writes each file's samples after its line, the name quoted
// where it isn't plain text; a trace that can't be made says why and the
// report is whole all the same.
TEST_F(EndToEnd, TheTraceOfEachRead) {
  const std::string a = file("a", 3 * 65536 + 1), e = file("empty", 0),
                    odd = file("x\ty", 65536);
  const std::string trace = path("trace");
  Options o;
  o.wrapper = {"env", "PELMORA_TRACE=" + trace};
  o.capture_err = true;
  Outcome r = run({a, e, odd}, o);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  std::vector<Row> rows = trace_rows(trace);
  std::vector<Row> of_a, of_odd;
  for (const Row& row : rows) {
    if (row.name == a) of_a.push_back(row);
    if (row.name == "'" + dir_ + "/x'$'\\t''y'") of_odd.push_back(row);
  }
  // A small file: a sample a chunk, then its end; an empty file: none.
  EXPECT_EQ(rows.size(), of_a.size() + of_odd.size());
  ASSERT_EQ(of_a.size(), 4u);
  ASSERT_FALSE(of_odd.empty());
  // Each file's rows a data set of their own: blank lines between them.
  EXPECT_EQ(of_a.back().file, 0);
  EXPECT_EQ(of_odd.front().file, 1);
  EXPECT_EQ(of_a[2].offset, 3 * 65536);
  expect_trace(of_a, 3 * 65536 + 1, line_seconds(lines[0]), a);
  expect_trace(of_odd, 65536, line_seconds(lines[2]), "quoted");
  // Where no trace can be made.
  o.wrapper = {"env", "PELMORA_TRACE=" + path("none/trace")};
  r = run({a}, o);
  EXPECT_EQ(timeless(r.out), a + "  196609  T - read OK\n");
  EXPECT_EQ(r.err, "pelmora: " + path("none/trace") +
                       ": No such file or directory; the run goes on without "
                       "a trace\n");
  EXPECT_EQ(r.status, 0);
}

// What `command` writes on its standard output, and whether it succeeded.
std::string output_of(const std::string& command, bool* succeeded = nullptr) {
  std::string out;
  int status = -1;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    status = pclose(p);
  }
  if (succeeded != nullptr) *succeeded = status == 0;
  return out;
}

// Each object of a record as python3's json module reads it: every line an
// object of version 1 with a type; a file read whole as its line, from
// the object's figures and the name's exact bytes; one that failed, and
// the end, in a few words.
constexpr const char* READ_RECORD = R"(import json, sys
out = sys.stdout.buffer
for line in open(sys.argv[1], 'rb'):
    o = json.loads(line)
    assert o['version'] == 1
    if o['type'] == 'end':
        out.write(b'end %d %d %d\n' % (o['status'], o['files'], o['bytes']))
        continue
    assert o['type'] == 'file'
    name = o['name'].encode()
    if 'name_hex' in o:
        name = bytes.fromhex(o['name_hex'])
        assert o['name'] == name.decode('utf-8', 'replace')
    if o['reason'] is not None:
        out.write(b'failed %s: %s\n' % (name, o['reason'].encode()))
        continue
    assert isinstance(o['speed'], str) and o['cold'] is False
    assert o['cached'] is None or 0 <= o['cached'] <= 1
    rate = o['bytes_per_second']
    time = o['seconds'] + o['microseconds'] / 1e6
    assert (rate is None) == (time == 0) and o['nanoseconds'] >= 0
    assert rate is None or abs(rate - o['size'] / time) <= rate * 1e-9
    out.write(b'%s  %d  %d s %d mcs %s Mb/s - read OK\n' % (
        name, o['size'], o['seconds'], o['microseconds'],
        o['speed'].encode()))
)";

// PELMORA_JSON writes an object for each name after its line, which
// python3's json module and jq both read: the figures are the line's,
// the name's bytes are there exactly where they are no UTF-8, a name that
// failed has its reason, and the end the run's status. A record that can't
// be made or written says why; the report and the status are as without.
TEST_F(EndToEnd, TheRecordForScripts) {
  const bool python = std::system("python3 -c pass 2>/dev/null") == 0,
             jq = std::system("jq -n 1 >/dev/null 2>&1") == 0;
  if (!python && !jq) GTEST_SKIP() << "neither python3 nor jq";
  const std::string a = file("a", 3 * 65536 + 1), e = file("empty", 0),
                    odd = file("q\"uote\nnew\\line\xff\xfe\ttab", 10),
                    missing = path("missing"), record = path("record.json");
  Options o;
  o.wrapper = {"env", "PELMORA_JSON=" + record};
  o.capture_err = true;
  Outcome r = run({a, e, odd, missing}, o);
  const std::string lines = r.out.substr(0, r.out.rfind(missing));
  EXPECT_EQ(timeless(r.out),
            a + "  196609  T - read OK\n" + e + "  0  T - read OK\n" + odd +
                "  10  T - read OK\n" + missing + " Error: Open file failed\n");
  EXPECT_EQ(r.err, "pelmora: " + missing + ": No such file or directory\n");
  EXPECT_EQ(r.status, 20);
  if (python) {
    std::ofstream(path("read.py")) << READ_RECORD;
    bool read = false;
    EXPECT_EQ(output_of("python3 " + path("read.py") + " " + record, &read),
              lines + "failed " + missing +
                  ": No such file or directory\nend 20 3 196619\n");
    EXPECT_TRUE(read);
  }
  if (jq) {
    // Every line an object, and the names that are UTF-8 as they are.
    bool read = false;
    EXPECT_EQ(output_of("jq -c .type " + record, &read),
              "\"file\"\n\"file\"\n\"file\"\n\"file\"\n\"end\"\n");
    EXPECT_TRUE(read);
    EXPECT_EQ(
        output_of("jq -j 'select(.type == \"file\" and .reason == null"
                  " and .name_hex == null)"
                  " | \"\\(.name)  \\(.size)  \\(.seconds) s "
                  "\\(.microseconds) mcs \\(.speed) Mb/s - read OK\\n\"' " +
                  record),
        lines.substr(0, lines.find(odd)));
    // The one name that is no UTF-8: its bytes, and as it reads.
    std::string hex;
    for (const unsigned char byte : odd) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", byte);
      hex += pair;
    }
    EXPECT_EQ(
        output_of("jq -r 'select(.name_hex) | .name_hex, .name' " + record),
        hex + "\n" + dir_ +
            "/q\"uote\nnew\\line\xef\xbf\xbd\xef\xbf\xbd\ttab\n");
  }
  // Where the record can't be made, or written.
  const struct {
    std::string where;
    std::string why;
  } unwritable[] = {
      {path("none/record"), "No such file or directory"},
      {dir_, "Is a directory"},
      {"/dev/full", "No space left on device"},
  };
  for (const auto& u : unwritable) {
    o.wrapper = {"env", "PELMORA_JSON=" + u.where};
    r = run({a}, o);
    EXPECT_EQ(timeless(r.out), a + "  196609  T - read OK\n") << u.where;
    EXPECT_EQ(r.err, "pelmora: " + u.where + ": " + u.why +
                         "; the run goes on without a record\n")
        << u.where;
    EXPECT_EQ(r.status, 0) << u.where;
  }
}

// Started without standard output, a traced run loses its report as an
// untraced one does: the trace never takes standard output's place.
TEST_F(EndToEnd, ATraceNeverTakesStandardOutputsPlace) {
  const std::string a = file("a", 100000), trace = path("trace");
  for (const bool traced : {false, true}) {
    Options o;
    o.capture_err = true;
    o.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" >&-"};
    if (traced)
      o.wrapper.insert(o.wrapper.begin(), {"env", "PELMORA_TRACE=" + trace});
    Outcome r = run({a}, o);
    EXPECT_EQ(r.out, "") << traced;
    EXPECT_EQ(r.err, "pelmora: standard output: Bad file descriptor\n")
        << traced;
    EXPECT_EQ(r.status, 20) << traced;
  }
  EXPECT_EQ(trace_rows(trace).back().offset, 100000);
  std::ifstream in(trace);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(text.find("read OK"), std::string::npos) << text;
}

TEST_F(EndToEnd, ABlockDeviceIsMeasuredWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  std::string image = file("image", 3 << 20);
  std::string attach = "losetup --find --show " + image + " 2>/dev/null";
  FILE* p = popen(attach.c_str(), "r");
  char device[256] = {0};
  bool attached = p != nullptr && fgets(device, sizeof device, p) != nullptr;
  if (p != nullptr) pclose(p);
  if (!attached) GTEST_SKIP() << "no loop device can be attached here";
  std::string dev(device, strcspn(device, "\n"));
  Outcome r = run({dev});
  EXPECT_EQ(std::system(("losetup -d " + dev).c_str()), 0);
  EXPECT_EQ(timeless(r.out), dev + "  3145728  T - read OK\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
