// A fresh folder for one test, removed with everything in it when the test ends; and reading a
// whole file back.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

// The file's bytes as they are ("" for a file that cannot be read).
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempFolder {
 public:
  TempFolder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    // create_directory answers false for a name that exists already: take another.
    do {
      Root = std::filesystem::temp_directory_path() / ("msnp8-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(Root));
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Path(const std::string& name) const { return (Root / name).string(); }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }

 private:
  std::filesystem::path Root;
};
