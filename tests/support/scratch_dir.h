#pragma once

#include <filesystem>
#include <string>

// A fresh directory that is the current directory while the object lives, as the program
// runs in the folder that holds its working files.
class TempWorkingDir {
 public:
  TempWorkingDir();
  ~TempWorkingDir();
  TempWorkingDir(const TempWorkingDir&) = delete;
  TempWorkingDir& operator=(const TempWorkingDir&) = delete;

  const std::filesystem::path& Path() const { return dir_; }
  std::string Abs(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

// Whole-file helpers for checking the working files byte for byte.
void WriteFile(const std::string& name, const std::string& bytes);
std::string ReadFile(const std::string& name);
bool Exists(const std::string& name);
