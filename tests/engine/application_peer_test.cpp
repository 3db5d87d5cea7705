// The application object's services on wx: letting waiting events run.
#include "engine_support.h"
#include "wx/wx_application_peer.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>

namespace {

using namespace std::chrono_literals;

gboolean CountIdle(gpointer count) {
  ++*static_cast<int*>(count);
  return G_SOURCE_REMOVE;
}

// The suites run no main loop: this is the peer before the program's loop has started.
TEST(WxApplicationPeer, PumpingRunsWhatIsWaitingAndReturns) {
  WxApplicationPeer peer;
  int wxEvents = 0;
  int glibSources = 0;
  wxTheApp->CallAfter([&] { ++wxEvents; });
  g_idle_add(&CountIdle, &glibSources);
  peer.PumpMessages();
  EXPECT_EQ(wxEvents, 1);
  EXPECT_EQ(glibSources, 1);
}

TEST(WxApplicationPeer, PumpingWorksFromInsideAPumpedEvent) {
  WxApplicationPeer peer;
  int inner = 0;
  bool outerReturned = false;
  wxTheApp->CallAfter([&] {
    wxTheApp->CallAfter([&] { ++inner; });
    peer.PumpMessages();
    outerReturned = true;
  });
  peer.PumpMessages();
  EXPECT_TRUE(outerReturned);
  EXPECT_EQ(inner, 1);
}

TEST(WxApplicationPeer, PumpingWorksInsideTheRunningLoop) {
  WxApplicationPeer peer;
  wxGUIEventLoop loop;
  int inner = 0;
  int seenInside = -1;
  wxTheApp->CallAfter([&] {
    wxTheApp->CallAfter([&] { ++inner; });
    peer.PumpMessages();
    seenInside = inner;
    loop.Exit();
  });
  loop.Run();
  EXPECT_EQ(seenInside, 1);
}

}  // namespace
