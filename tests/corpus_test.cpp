// The fuzzer's kept inputs, replayed through its entry point on every test
// run, so that what it once found stays found.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

TEST(FuzzCorpus, EveryKeptInputParsesSafely) {
  int replayed = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(PELMORA_FUZZ_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string input((std::istreambuf_iterator<char>(in)),
                      std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()),
                           input.size());
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}
