#pragma once

#include "files/text_list.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The scratch folder of the shared support as a fixture: the current directory for the
// length of one test.
class WorkingDirTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace();
    dir_ = scratch_->Path();
  }
  void TearDown() override { scratch_.reset(); }

  // The absolute name a message shows for a name relative to the scratch folder.
  std::string Abs(const std::string& name) const { return scratch_->Abs(name); }

  // The names in a directory, to see that a save left nothing behind.
  static std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path dir_;

 private:
  std::optional<TempWorkingDir> scratch_;
};

// A list of those lines, given to it with lone LFs: it holds them split, not as the text it
// writes, so that what it writes shows its own joining.
inline TStringList ListOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  TStringList list;
  list.SetText(text);
  return list;
}

// The message of the failure the action raises, "(no failure)" when it raises none.
template <typename Failure, typename Action>
std::string MessageOf(Action action) {
  try {
    action();
  } catch (const Failure& e) {
    return e.what();
  }
  return "(no failure)";
}
