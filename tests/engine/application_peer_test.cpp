// The application object's services on wx: letting waiting events run, the modeless
// failure box.
#include "engine_support.h"
#include "wx/wx_application_peer.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/toplevel.h>

namespace {

using namespace std::chrono_literals;

// Removing the source after one run is what makes the count exact: left in place, it would be
// ready again at once and could be counted more than once in one pump.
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

// The inner event is queued while the outer one is still being handled, so the nested pump must
// neither deadlock nor return to a broken outer pump. The checks run once both pumps are back.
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

// The count is copied before Exit, so it shows what the nested pump itself delivered. It starts at
// -1 to tell an outer event that did not run from a pump that delivered nothing, which would give
// 0.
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

wxDialog* OpenBox() {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* box = dynamic_cast<wxDialog*>(window);
    if (box != nullptr && box->IsShown()) return box;
  }
  return nullptr;
}

TEST(WxApplicationPeer, AFailureBoxReturnsAtOnceAndEventsRunWhileItIsOpen) {
  WxApplicationPeer peer;
  int closed = 0;
  peer.OpenErrorBox("twitter-autoposter", "Cannot create file \"/x/cek.txt\". Is a directory.",
                    TBoxIcon::kStop, [&] { ++closed; });
  wxDialog* box = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (box = OpenBox()) != nullptr; }, 5s));
  EXPECT_FALSE(box->IsModal());
  EXPECT_EQ(box->GetTitle(), "twitter-autoposter");
  int events = 0;
  for (int i = 0; i < 3; ++i) wxTheApp->CallAfter([&] { ++events; });
  PumpFor(200ms);
  EXPECT_EQ(events, 3);
  EXPECT_EQ(closed, 0);
  // OK, as the user presses it.
  auto* ok = dynamic_cast<wxButton*>(box->FindWindow(wxID_OK));
  ASSERT_NE(ok, nullptr);
  wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
  click.SetEventObject(ok);
  ok->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(PumpUntil([&] { return OpenBox() == nullptr; }, 5s));
  EXPECT_EQ(closed, 1);
}

TEST(WxApplicationPeer, AnOpenFailureBoxGoesWithTheMainWindow) {
  // The program ends when its main window closes: a box left over would keep it running.
  auto* main = new wxFrame(nullptr, wxID_ANY, "main");  // deletes itself when closed
  wxTheApp->SetTopWindow(main);
  main->Show();
  WxApplicationPeer peer;
  peer.OpenErrorBox("twitter-autoposter", "Stream write error.", TBoxIcon::kStop, [] {});
  ASSERT_TRUE(PumpUntil([&] { return OpenBox() != nullptr; }, 5s));
  main->Close(true);
  EXPECT_TRUE(PumpUntil([&] { return OpenBox() == nullptr && wxTopLevelWindows.empty(); }, 5s));
  wxTheApp->SetTopWindow(nullptr);
}

}  // namespace
