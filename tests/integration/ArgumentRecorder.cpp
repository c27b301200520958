// A stand-in for a browser: writes its arguments, one per line, to "arguments" in its own folder,
// whole or not at all (written under another name, then renamed). Tests run a copy of it in a
// folder of their own.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  std::filesystem::path folder = std::filesystem::path(argv[0]).parent_path();
  std::filesystem::path part = folder / "arguments.part";
  {
    std::ofstream out(part, std::ios::binary);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    if (!out) return 1;
  }
  std::error_code error;
  std::filesystem::rename(part, folder / "arguments", error);
  return error ? 1 : 0;
}
