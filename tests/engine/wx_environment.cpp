// One wx application per test process, on the display the caller gives, with the user's
// data and cache folders in a scratch folder of the process's own.
#include "engine_support.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/init.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

class WxEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    scratch_ = std::make_unique<TempFolder>("engine-env");
    // Before GLib first reads them.
    setenv("XDG_DATA_HOME", scratch_->Abs("data").c_str(), 1);
    setenv("XDG_CACHE_HOME", scratch_->Abs("cache").c_str(), 1);
    // The accessibility bus that GTK starts for the display outlives this process and keeps
    // its socket in the runtime folder (the cache folder when there is none); the sandboxed
    // web process of every later program on the display needs that socket. So the runtime
    // folder must outlast the scratch folder.
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
      const std::string runtime = "/tmp/autoposter-engine-runtime-" + std::to_string(getuid());
      mkdir(runtime.c_str(), 0700);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    // The suites' own locale (C.UTF-8) stays: GTK would otherwise take the caller's.
    gtk_disable_setlocale();
    // wx takes the application object and deletes it in wxEntryCleanup.
    wxApp::SetInstance(std::make_unique<wxApp>().release());
    static char name[] = "engine_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display: run the engine tests under Xvfb";
  }

  void TearDown() override {
    wxEntryCleanup();
    scratch_.reset();
  }

 private:
  std::unique_ptr<TempFolder> scratch_;
};

// GoogleTest takes the environment and deletes it at the end.
testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(std::make_unique<WxEnvironment>().release());

}  // namespace
