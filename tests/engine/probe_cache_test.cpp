// The kept answer of the sandbox probe: asked once, then trusted only while what it depends
// on stays the same and its file stays the user's own.
#include "wx/probe_cache.h"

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
  TempWorkingDir dir;
  std::string folder = dir.Abs("cache");
  std::string program = "bwrap";
  int probes = 0;
};

TEST_F(ProbeCache, TheAnswerIsKeptUntilTheProgramChanges) {
  EXPECT_FALSE(Ask(false));
  EXPECT_FALSE(Ask(true));
  EXPECT_EQ(probes, 1);
  // The reason is kept with the answer.
  EXPECT_EQ(CachedProbeAnswer(folder, "probe", dir.Abs(program), [] { return std::string("?"); }),
            "no namespaces here");
  // A new program file (an upgrade, an install) is probed again.
  std::filesystem::remove(program);
  WriteFile(program, "#!/bin/sh\nexit 0\n");
  EXPECT_TRUE(Ask(true));
  EXPECT_TRUE(Ask(false));
  EXPECT_EQ(probes, 2);
}

TEST_F(ProbeCache, AnAnswerOthersCouldHaveWrittenIsNotTrusted) {
  EXPECT_TRUE(Ask(true));
  chmod((folder + "/probe").c_str(), 0620);
  EXPECT_FALSE(Ask(false));
  EXPECT_EQ(probes, 2);
  // Nor in a folder that others may enter, nor through a link.
  chmod(folder.c_str(), 0755);
  EXPECT_TRUE(Ask(true));
  EXPECT_EQ(probes, 3);
  chmod(folder.c_str(), 0700);
  std::filesystem::rename(folder + "/probe", folder + "/real");
  std::filesystem::create_symlink(folder + "/real", folder + "/probe");
  const std::string linked = ReadFile(folder + "/real");
  EXPECT_FALSE(Ask(false));
  EXPECT_EQ(probes, 4);
  // The new answer took the link's place; the link's target is left as it was.
  EXPECT_FALSE(Ask(true));
  EXPECT_EQ(probes, 4);
  EXPECT_FALSE(std::filesystem::is_symlink(folder + "/probe"));
  EXPECT_EQ(ReadFile(folder + "/real"), linked);
}

// Kept as the working files are saved, whatever the umask: the user's alone, and nothing
// beside it once saved.
TEST_F(ProbeCache, TheAnswerIsSavedWholeForTheUserAlone) {
  const mode_t previous = umask(022);
  EXPECT_FALSE(Ask(false));
  umask(previous);
  struct stat st{};
  ASSERT_EQ(stat((folder + "/probe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"probe"});
}

}  // namespace
