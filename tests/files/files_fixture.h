#pragma once

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The scratch folder of the shared support as a fixture: the current directory for the
// length of one test.
class ScratchDir : public testing::Test {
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

// Permission bits do not stop root, and the suites may run as root: for the span of a
// check, root takes the identity of "nobody", user and groups (the real user stays root, so
// it can come back). As any other user nothing changes.
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() : root_(::geteuid() == 0) {
    if (!root_) return;
    groups_.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups_.resize(static_cast<std::size_t>(
        std::max(::getgroups(static_cast<int>(groups_.size()), groups_.data()), 0)));
    // Groups first: only root may change them.
    if (::setgroups(0, nullptr) == 0 && ::setegid(kNobody) == 0) ::seteuid(kNobody);
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
  ~AsOrdinaryUser() {
    if (!root_) return;
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
    EXPECT_EQ(::setgroups(groups_.size(), groups_.data()), 0);
  }
  // False when root could not give up its rights, so the check would prove nothing.
  bool Effective() const { return ::geteuid() != 0; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool root_;
  std::vector<gid_t> groups_;
};
