#pragma once

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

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
