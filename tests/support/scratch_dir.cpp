/*
 * Gives a test a folder of its own as the current directory, so the file helpers can take bare
 * names. The constructor notes the old directory before moving into the new one, and the
 * destructor moves back before deleting. The current directory belongs to the whole process, so
 * objects alive together must nest.
 */
#include "scratch_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

TempWorkingDir::TempWorkingDir() : previous_(std::filesystem::current_path()) {
  // A fresh name of our own, as mkdtemp makes it, on any system.
  static std::mt19937_64 random{std::random_device{}()};
  const auto temp = std::filesystem::temp_directory_path();
  std::filesystem::path made;
  // A name already taken makes create_directory return false and costs one attempt; other errors
  // throw at once.
  for (int attempt = 0; attempt < 100 && made.empty(); ++attempt) {
    auto candidate = temp / ("autoposter." + std::to_string(random() % 1000000000));
    if (std::filesystem::create_directory(candidate)) made = candidate;
  }
  if (made.empty()) throw std::runtime_error("cannot make a scratch folder");
  std::filesystem::permissions(made, std::filesystem::perms::owner_all);
  dir_ = std::filesystem::canonical(made);
  std::filesystem::current_path(dir_);
}

TempWorkingDir::~TempWorkingDir() {
  std::error_code ignored;
  // Windows will not remove a process's current directory, so leave it first.
  std::filesystem::current_path(previous_, ignored);
  // Tests may leave read-only folders behind; make them removable first.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_, ignored)) {
    // is_directory follows links; without the symlink test, a folder outside would have its
    // permissions changed.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(dir_, ignored);
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.good()) throw std::runtime_error("cannot write " + name);
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& name) { return std::filesystem::exists(name); }
