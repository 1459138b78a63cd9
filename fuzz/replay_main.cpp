// Runs a fuzz target without libFuzzer: every file of the seed corpus folder
// given as the first argument, then a fixed sequence of pseudo-random inputs
// and mutations of the seeds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::vector<std::vector<std::uint8_t>> seeds;
  if (argc > 1 && std::filesystem::is_directory(argv[1])) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
      std::ifstream in(entry.path(), std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  for (const auto& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());

  std::mt19937_64 random(0x5EED);
  std::size_t runs = 0;
  for (int i = 0; i < 20000; ++i, ++runs) {
    std::vector<std::uint8_t> input;
    if (!seeds.empty() && i % 2 == 0) {
      input = seeds[random() % seeds.size()];
      for (int flips = 1 + static_cast<int>(random() % 4); flips > 0 && !input.empty(); --flips) {
        input[random() % input.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
      }
      if (random() % 4 == 0 && !input.empty()) input.resize(random() % input.size());
    } else {
      input.resize(random() % 256);
      for (auto& byte : input) byte = static_cast<std::uint8_t>(random());
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::cout << "replayed " << seeds.size() << " seeds and " << runs << " generated inputs\n";
  return 0;
}
