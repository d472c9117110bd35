// Whole runs of the command over the fake platform: what it prints, the
// status it ends with, and that it releases everything it took.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "pelmora.h"

namespace {

using fake::File;
using fake::Script;
using platform::timeval;

// Each run here is a Script built by the helpers below and handed to fake::run, whose Result holds
// the output, the status, the reads made and what is still held. The table of Cases pins exact
// output for single situations; the sweeps further down instead raise a fault number until a run
// no longer reaches it, comparing each run with an undisturbed one. In a Case, what serves both as
// the printed label and as the source of the test's name, so it has to stay unique in the table.
struct Case {
  const char* what;
  Script script;
  std::string out;
  int status;
};

// The size is signed and may be below 0 or past 4 GiB; the table uses both.
File sized(platform::QUAD size) {
  File f;
  f.size = size;
  return f;
}

// Sets the size the file reports apart from the bytes its reads can deliver. Despite the name,
// content may also be the larger: 100000 with 200000 stands for a file that grew.
File shrunk(platform::QUAD size, platform::QUAD content) {
  File f = sized(size);
  f.content = content;
  return f;
}

// The read to fail is counted from 1: failing(100000, 2) delivers the chunk at offset 0 and fails
// the one at 65536.
File failing(platform::QUAD size, int read) {
  File f = sized(size);
  f.fail_read = read;
  return f;
}

// A run that ends before it opens a file can leave the files out. A name in args with no entry in
// files is one that can't be opened.
Script names(std::vector<std::string> args,
             std::map<std::string, File> files = {}) {
  Script s;
  s.args = std::move(args);
  s.files = std::move(files);
  return s;
}

// The readings are used in order, one before a file's reads and one after them, so {5, 900000} and
// {7, 100000} give 1 s 200000 mcs.
Script timed(Script s, std::vector<timeval> clock) {
  s.clock = std::move(clock);
  return s;
}

// Both numbers count from 1, and 0 means none: break_at counts reads, fail_call the fallible
// calls. A case that only wants a failing call therefore passes 0 first.
Script with(Script s, int break_at, int fail_call = 0) {
  s.break_at = break_at;
  s.fail_call = fail_call;
  return s;
}

// The lone "?" is what makes the command prompt; the input lines are then parsed in place of the
// arguments.
Script prompted(std::vector<std::string> input,
                std::map<std::string, File> files) {
  Script s = names({"?"}, std::move(files));
  s.input = std::move(input);
  return s;
}

// Unless a case scripts the clock, its reads take exactly one second.
const Case kRuns[] = {
    {"no name at all", names({}), "Error: Need file name\n", 20},
    {"the keyword with no value", names({"NAMES"}), "Error: Need file name\n",
     20},
    {"half a second for a MiB",
     timed(names({"data"}, {{"data", sized(1048576)}}), {{5, 0}, {5, 500000}}),
     "data  1048576  0 s 500000 mcs 2.000000 Mb/s - read OK\n", 0},
    {"single precision, in order: not 7.724768",
     timed(names({"ten"}, {{"ten", sized(10000000)}}), {{0, 0}, {1, 234567}}),
     "ten  10000000  1 s 234567 mcs 7.724767 Mb/s - read OK\n", 0},
    {"microseconds borrow from the seconds",
     timed(names({"f"}, {{"f", sized(1048576)}}), {{5, 900000}, {7, 100000}}),
     "f  1048576  1 s 200000 mcs 0.833333 Mb/s - read OK\n", 0},
    {"an empty file is read without a read", names({"e"}, {{"e", sized(0)}}),
     "e  0  1 s 0 mcs 0.000000 Mb/s - read OK\n", 0},
    {"no time passed for an empty file",
     timed(names({"e"}, {{"e", sized(0)}}), {{7, 0}, {7, 0}}),
     "e  0  0 s 0 mcs NaN Mb/s - read OK\n", 0},
    {"no time passed for ten bytes",
     timed(names({"t"}, {{"t", sized(10)}}), {{7, 0}, {7, 0}}),
     "t  10  0 s 0 mcs +inf Mb/s - read OK\n", 0},
    {"3 GiB is counted in full", names({"big"}, {{"big", sized(3LL << 30)}}),
     "big  3221225472  1 s 0 mcs 3072.000000 Mb/s - read OK\n", 0},
    {"past 4 GiB, no count wraps",
     names({"big"}, {{"big", sized((5LL << 30) + 1)}}),
     "big  5368709121  1 s 0 mcs 5120.000000 Mb/s - read OK\n", 0},
    {"the time summed in single precision: not 527.212830",
     timed(names({"t"}, {{"t", sized(2606193618LL)}}), {{0, 0}, {4, 714339}}),
     "t  2606193618  4 s 714339 mcs 527.212769 Mb/s - read OK\n", 0},
    {"names in order, one twice",
     names({"b", "a", "b"}, {{"a", sized(0)}, {"b", sized(1048576)}}),
     "b  1048576  1 s 0 mcs 1.000000 Mb/s - read OK\n"
     "a  0  1 s 0 mcs 0.000000 Mb/s - read OK\n"
     "b  1048576  1 s 0 mcs 1.000000 Mb/s - read OK\n",
     0},
    {"the second of three missing",
     names({"a", "missing", "c"}, {{"a", sized(100)}, {"c", sized(100)}}),
     "a  100  1 s 0 mcs 0.000095 Mb/s - read OK\n"
     "missing Error: Open file failed\n",
     20},
    {"examining fails",
     names({"x"}, {{"x",
                    [] {
                      // The size of 5 must not show up in the expected line: examining fails
                      // before there is a size to print.
                      File f = sized(5);
                      f.examine_fails = true;
                      return f;
                    }()}}),
     "x Error: Examine file failed\n", 20},
    {"a read fails: no time, two blanks, an empty line",
     names({"f"}, {{"f", failing(100000, 2)}}),
     "f  100000 Error:  - NO read\n\n", 20},
    {"the file shrank: the time, then the error on its line",
     names({"s"}, {{"s", shrunk(100000, 70000)}}),
     "s  100000  1 s 0 mcs 0.095367 Mb/sError:  - NO read\n\n", 20},
    {"the file grew", names({"g"}, {{"g", shrunk(100000, 200000)}}),
     "g  100000  1 s 0 mcs 0.095367 Mb/sError:  - NO read\n\n", 20},
    {"a size below 0", names({"n"}, {{"n", sized(-1)}}),
     "n  -1  1 s 0 mcs -0.000001 Mb/sError:  - NO read\n\n", 20},
    {"names typed at the prompt",
     prompted({"NAMES=\"a b\" c"}, {{"a b", sized(0)}, {"c", sized(0)}}),
     "NAMES/M/A: a b  0  1 s 0 mcs 0.000000 Mb/s - read OK\n"
     "c  0  1 s 0 mcs 0.000000 Mb/s - read OK\n",
     0},
    {"no line at the prompt", prompted({}, {}),
     "NAMES/M/A: Error: Need file name\n", 20},
    {"Ctrl-C at the prompt ends the run there",
     [] {
       // The typed name exists and would be measured, so the expected error shows that the break
       // wins over the waiting line.
       Script s = prompted({"a"}, {{"a", sized(0)}});
       s.break_at_prompt = true;
       return s;
     }(),
     "NAMES/M/A: Error: Need file name\n", 20},
    {"a NUL byte in the typed line is no name's end",
     prompted({std::string("a\0b", 3)}, {{"a", sized(0)}}),
     "NAMES/M/A: Error: Need file name\n", 20},
    // The fallible calls in order: AllocMem, CreatePort, CreateExtIO,
    // OpenDevice, ReadArgs, then Open, ExamineFH, DoIO for the first name.
    {"no memory for the buffer", with(names({"f"}), 0, 1),
     "Error: Not enough memory\n", 20},
    {"no port", with(names({"f"}), 0, 2), "Error: Create port failed\n", 20},
    {"no request", with(names({"f"}), 0, 3),
     "Error: Create timer request failed\n", 20},
    {"no timer device", with(names({"f"}), 0, 4),
     "Error: Open timer.device failed\n", 20},
    {"the parser runs out of memory", with(names({"f"}), 0, 5),
     "Error: Need file name\n", 20},
    {"the timer can't be read", with(names({"f"}, {{"f", sized(10)}}), 0, 8),
     "f  10 Error: Read timer failed\n", 20},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The instantiation below puts "Cases/" before this suite's name, which keeps it apart from the
// plain TEST(Run, ...) tests; those don't use this fixture.
class Run : public testing::TestWithParam<Case> {};

TEST_P(Run, PrintsExactlyAndReleasesEverything) {
  const Case& c = GetParam();
  fake::Result r = fake::run(c.script);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.held.total(), 0);
  EXPECT_EQ(r.misuse, std::vector<std::string>());
  // A fault number beyond the calls the run makes would leave the fault unused; this shows that
  // the scripted call was really reached.
  if (c.script.fail_call != 0) {
    EXPECT_TRUE(r.fault_fired);
  }
}

// GoogleTest accepts only letters, digits and underscores in these names, and no duplicates: "no
// port" becomes "no_port". Two labels that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Cases, Run, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<Case>& param) {
                           std::string name;
                           // The cast matters because isalnum is undefined for a negative char.
                           for (const char* p = param.param.what; *p; ++p)
                             name +=
                                 std::isalnum(static_cast<unsigned char>(*p))
                                     ? *p
                                     : '_';
                           return name;
                         });

// The missing name is listed because the attempt to open it counts; c exists, so its absence shows
// that the run stopped there.
TEST(Run, NamesAfterAFailureAreNeverOpened) {
  fake::Result r = fake::run(
      names({"a", "missing", "c"}, {{"a", sized(1)}, {"c", sized(1)}}));
  EXPECT_EQ(r.opened, (std::vector<std::string>{"a", "missing"}));
}

// Every read asks for a whole chunk, and reading stops where the size is
// used up.
TEST(Run, ReadsWholeChunksUntilTheSizeIsUsedUp) {
  // In the shrunk case the reads deliver 65536, 4464 and 0 bytes, which puts the third at 70000
  // with 30000 bytes still expected.
  struct {
    File file;
    std::vector<platform::QUAD> offsets;
  } cases[] = {
      {sized(0), {}},
      {sized(65536), {0}},
      {sized(65537), {0, 65536}},
      {shrunk(100000, 70000), {0, 65536, 70000}},  // ends on a 0 read
      {failing(100000, 2), {0, 65536}},
  };
  // The failing case has to stay last, since lengthfile is looked at after the loop and holds what
  // the last run left: 100000 - 65536 = 34464, and subtracting the failed read's -1 makes 34465.
  for (const auto& c : cases) {
    fake::Result r = fake::run(names({"f"}, {{"f", c.file}}));
    EXPECT_EQ(r.offsets, c.offsets) << "size " << c.file.size;
    EXPECT_EQ(r.requested,
              std::vector<platform::LONG>(c.offsets.size(), 65536));
  }
  // A failed read is subtracted too: the count grows by one.
  EXPECT_EQ(pelmora::lengthfile, 34465);
}

// Whichever call fails, however a read goes wrong, the run ends with status
// 20 and one error line after the lines of the files before, having
// released everything it took.
TEST(FaultSweep, EveryFailingCallEndsTheRunCleanly) {
  // The sizes give three reads, none and one, so the sweep meets a file of several chunks, an
  // empty one and one of exactly a chunk.
  const Script base =
      names({"a", "b", "c"},
            {{"a", sized(150000)}, {"b", sized(0)}, {"c", sized(65536)}});
  const fake::Result clean = fake::run(base);
  ASSERT_EQ(clean.status, 0);
  for (fake::Fault fault :
       {fake::Fault::fail, fake::Fault::early, fake::Fault::excess}) {
    // There is no upper bound on n: the loop ends at the first number the run never reaches, so
    // calls added to the command are swept without a change here.
    for (int n = 1;; ++n) {
      Script s = base;
      s.fail_call = n;
      s.fault = fault;
      fake::Result r = fake::run(s);
      std::string where = "fault " + std::to_string(static_cast<int>(fault)) +
                          " at call " + std::to_string(n);
      EXPECT_EQ(r.held.total(), 0) << where;
      EXPECT_EQ(r.misuse, std::vector<std::string>()) << where;
      if (!r.fault_fired) {
        EXPECT_EQ(r.out, clean.out) << where;
        EXPECT_EQ(r.status, 0) << where;
        // Here n is the first call that did not happen. Call 8 is the first timer reading, so n
        // has to be at least 9 for the sweep to have got through set-up, parsing, opening and
        // examining.
        EXPECT_GT(n, 8) << "the sweep stopped before the first read";
        break;
      }
      EXPECT_EQ(r.status, 20) << where;
      // The complete lines before the failing file's are the clean run's;
      // that line is the start of its clean line and one error.
      size_t error = r.out.find("Error: ");
      // This must be an assertion, as the position found is used as a length below.
      ASSERT_NE(error, std::string::npos) << where << ": " << r.out;
      EXPECT_EQ(r.out.find("Error: ", error + 1), std::string::npos) << where;
      // Compares just the text before the error. If call 8 fails, that is the 10 characters "a
      // 150000 ", which also begin the clean line. If set-up fails the position is 0 and nothing
      // is compared.
      EXPECT_EQ(clean.out.compare(0, error, r.out, 0, error), 0)
          << where << ": " << r.out;
      EXPECT_EQ(r.out.back(), '\n') << where;
    }
  }
}

// Ctrl-C during any read of a run, the last included, ends it there.
TEST(FaultSweep, CtrlCAfterEveryChunk) {
  // a takes three reads, b two.
  const Script base =
      names({"a", "b"}, {{"a", sized(150000)}, {"b", sized(65537)}});
  const std::string a_line = "a  150000  1 s 0 mcs 0.143051 Mb/s - read OK\n";
  // Breaks 1 to 3 fall in a and 4 and 5 in b. Break 3 comes with a's last chunk, when all its
  // bytes are in, and still no time is printed for it.
  for (int k = 1; k <= 5; ++k) {
    fake::Result r = fake::run(with(base, k));
    std::string expected = k <= 3 ? "a  150000 Error: User Break\n\n"
                                  : a_line + "b  65537 Error: User Break\n\n";
    EXPECT_EQ(r.out, expected) << "break during read " << k;
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.held.total(), 0);
    EXPECT_EQ(r.misuse, std::vector<std::string>());
    // No further read may follow the one during which the break came.
    EXPECT_EQ(r.offsets.size(), static_cast<size_t>(k)) << "reads made";
  }
}

// Whichever of the parser's allocations fails, on the command line or at
// the prompt, the run ends as a failed parse does, having kept nothing.
TEST(FaultSweep, EveryFailingAllocationEndsTheRunCleanly) {
  // The name with a blank makes the typed line need quotes, so that the parse of a quoted name is
  // swept as well.
  const std::map<std::string, File> files = {{"a b", sized(0)},
                                             {"c", sized(0)}};
  const Script scripts[] = {names({"NAMES", "a b", "c"}, files),
                            prompted({"NAMES=\"a b\" c"}, files)};
  for (const Script& base : scripts) {
    const fake::Result clean = fake::run(base);
    ASSERT_EQ(clean.status, 0);
    // The prompt is printed before anything is parsed, so it stands before the error in the second
    // script, whichever allocation fails.
    const std::string prompt = base.args[0] == "?" ? "NAMES/M/A: " : "";
    for (int n = 1;; ++n) {
      Script s = base;
      s.fail_allocation = n;
      fake::Result r = fake::run(s);
      std::string where = base.args[0] + ", allocation " + std::to_string(n);
      EXPECT_EQ(r.held.total(), 0) << where;
      EXPECT_EQ(r.misuse, std::vector<std::string>()) << where;
      if (!r.allocation_failed) {
        EXPECT_EQ(r.out, clean.out) << where;
        // An n of 1 here would mean that no allocation was ever made to fail, and the sweep would
        // have shown nothing.
        EXPECT_GT(n, 1) << where << ": the parser allocated nothing";
        break;
      }
      // Neither name may appear, even when the allocation that fails comes after the first name
      // was parsed: a failed parse yields no names at all.
      EXPECT_EQ(r.out, prompt + "Error: Need file name\n") << where;
      EXPECT_EQ(r.status, 20) << where;
    }
  }
}

}  // namespace
