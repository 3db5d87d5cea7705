// The kept answer of the sandbox probe: only a working sandbox's answer is kept, and trusted
// only while what it depends on stays the same and its file stays the user's alone.
#include "files/probe_cache.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class ProbeCache : public testing::Test {
 protected:
  ProbeCache() {
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 0700);
    WriteFile(program, "#!/bin/sh\n");
  }
  // The probe answers why the sandbox cannot be made, empty when it can.
  bool Ask(bool works) {
    return CachedProbeAnswer(folder, "probe", dir.Abs(program),
                             [&] {
                               ++probes;
                               return std::string(works ? "" : "no namespaces here");
                             })
        .empty();
  }
  std::vector<std::string> Kept() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  TempWorkingDir dir;
  std::string folder = dir.Abs("cache");
  std::string program = "bwrap";
  int probes = 0;
};

TEST_F(ProbeCache, AWorkingSandboxIsKeptUntilTheProgramChanges) {
  EXPECT_TRUE(Ask(true));
  EXPECT_TRUE(Ask(false));
  EXPECT_EQ(probes, 1);
  // A new program file (an upgrade, an install) is probed again.
  std::filesystem::remove(program);
  WriteFile(program, "#!/bin/sh\nexit 0\n");
  EXPECT_FALSE(Ask(false));
  EXPECT_EQ(probes, 2);
  // The failure took the old answer with it.
  EXPECT_EQ(Kept(), std::vector<std::string>{});
}

// A "no" seen once (a container without user namespaces, a setting since changed) must not
// leave the pages unsandboxed where the sandbox has come to work.
TEST_F(ProbeCache, AFailureIsProbedAgainAtEveryStart) {
  EXPECT_FALSE(Ask(false));
  EXPECT_FALSE(Ask(false));
  EXPECT_EQ(probes, 2);
  EXPECT_EQ(Kept(), std::vector<std::string>{});
  // The reason is the probe's own, each time.
  EXPECT_EQ(CachedProbeAnswer(folder, "probe", dir.Abs(program), [] { return std::string("?"); }),
            "?");
  EXPECT_TRUE(Ask(true));
  EXPECT_TRUE(Ask(false));
  EXPECT_EQ(probes, 3);
}

// What the kept file must hold to be believed: the key's line alone. The files of the
// version that kept failures too (a reason after the key) are not.
TEST(KeptProbe, OnlyTheKeyLineSaysItWorks) {
  const std::string key = "v2 1000 2049 131 28 1700000000.5 boot 15000 1 0";
  struct Case {
    std::string text;
    bool works;
  } cases[] = {
      {KeptProbeText(key), true},
      {key, false},
      {key + "\n\n", false},
      {key + "\nsetting up uid map: Permission denied\n", false},
      {key + " x\n", false},
      {"v1" + key.substr(2) + "\n\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(KeptProbeWorks(c.text, key), c.works) << c.text;
  EXPECT_FALSE(KeptProbeWorks("\n", ""));
}

TEST_F(ProbeCache, AnAnswerOthersCouldHaveWrittenIsNotTrusted) {
  EXPECT_TRUE(Ask(true));
  chmod((folder + "/probe").c_str(), 0620);
  EXPECT_TRUE(Ask(true));
  EXPECT_EQ(probes, 2);
  // Nor in a folder that others may enter, nor through a link.
  chmod(folder.c_str(), 0755);
  EXPECT_TRUE(Ask(true));
  EXPECT_EQ(probes, 3);
  chmod(folder.c_str(), 0700);
  std::filesystem::rename(folder + "/probe", folder + "/real");
  std::filesystem::create_symlink(folder + "/real", folder + "/probe");
  const std::string linked = ReadFile(folder + "/real");
  EXPECT_TRUE(Ask(true));
  EXPECT_EQ(probes, 4);
  // The new answer took the link's place; the link's target is left as it was.
  EXPECT_TRUE(Ask(false));
  EXPECT_EQ(probes, 4);
  EXPECT_FALSE(std::filesystem::is_symlink(folder + "/probe"));
  EXPECT_EQ(ReadFile(folder + "/real"), linked);
}

// Kept as the working files are saved, whatever the umask: the user's alone, and nothing
// beside it once saved.
TEST_F(ProbeCache, TheAnswerIsSavedWholeForTheUserAlone) {
  const mode_t previous = umask(022);
  EXPECT_TRUE(Ask(true));
  umask(previous);
  struct stat st{};
  ASSERT_EQ(stat((folder + "/probe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Kept(), std::vector<std::string>{"probe"});
}

}  // namespace
