// The posting cycle: Start, Stop, Twitter, the two timers and the document-complete handler
// with its posting step.
#include "app/form14.h"
#include "app/service_address.h"
#include "browser/compose_form.h"
#include "files/counter_text.h"
#include "files/text_list.h"
#include "files/working_files.h"
#include "text/code_page.h"

namespace {

constexpr std::size_t kTweetLengthLimit = 140;
constexpr std::size_t kTweetCutLength = 139;
constexpr const char* kTweetField = "tweet[text]";

// The index could not be saved after the posting step: left unreported, every later compose
// page would send the same tweet again.
struct EIndexNotSaved : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void WriteStopMarker() { TStringList().SaveToFile(kStopFile); }

// Whether a whole posting interval has passed since a posting step began. An interval of 0
// never passes: the posting timer then never fires, and no page may post in its place.
bool IntervalPassed(std::uint64_t since, std::uint64_t now, std::uint32_t interval) {
  return interval != 0 && now - since >= interval;
}

}  // namespace

void TForm14::Button1Click(void* /*Sender*/) {
  Button6.Hide();
  Timer1.SetEnabled(true);
  DeleteWorkingFile(kStopFile);
  WebBrowser1.SetSilent(true);
  WebBrowser1.Show();
  Application->ProcessMessages();
  WebBrowser1.Navigate(BareComposeAddress());
  Application->ProcessMessages();
  Timer1.SetEnabled(false);
}

void TForm14::Button2Click(void* /*Sender*/) {
  WriteStopMarker();
  Timer2.SetEnabled(false);
  Label3.SetCaption("1");
  Timer1.SetEnabled(false);
  Button6.Hide();
}

void TForm14::Button3Click(void* /*Sender*/) {
  Timer1.SetEnabled(false);
  WebBrowser1.Show();
  Memo1.Hide();
  WriteStopMarker();
  Button6.Hide();
  WebBrowser1.Navigate(HomePageAddress());
}

void TForm14::Timer1Timer(void* /*Sender*/) { WebBrowser1.Navigate(ComposeAddress()); }

void TForm14::Timer2Timer(void* /*Sender*/) {
  Label3.SetCaption(IntToStr(ReadCounterText(Label3.Caption()) + 1));
}

void TForm14::WebBrowser1DocumentComplete(void* /*ASender*/, ole::IDispatch* pDisp,
                                          const std::string& /*URL*/) {
  if (pDisp == nullptr || pDisp->QueryWebBrowser() != WebBrowser1.DefaultInterface().get()) return;
  if (WebBrowser1.LocationURL() != ComposeAddress()) return;
  // A completion handled while a posting step runs, before it has saved the index, would
  // post the same index again.
  if (postingStep_.Running()) return;
  const auto running = postingStep_.Begin();
  TStringList tweets;
  tweets.LoadFromFile(kTweetListFile);
  TStringList index;
  index.LoadFromFile(kIndexFile);
  Application->ProcessMessages();
  if (FileExists(kStopFile)) return;
  // One posting step per posting interval, whatever the page does: a compose page that
  // completes sooner (the service answering a tweet with the compose page, a page that
  // reloads itself) posts nothing, and the posting timer stays on, so its next tick posts.
  const std::uint64_t now = Application->Milliseconds();
  if (lastPostingStep_ && !IntervalPassed(*lastPostingStep_, now, Timer1.Interval())) {
    Timer1.SetEnabled(true);
    return;
  }
  lastPostingStep_ = now;
  std::optional<EIndexNotSaved> notSaved;
  try {
    PostNextTweet(tweets, index);
  } catch (const EIndexNotSaved& failure) {
    notSaved = failure;
  } catch (...) {
    // The catch-all guard: any other failure (the page, a list) ends this step unreported.
  }
  // A Stop or Twitter handled inside the posting step stands.
  if (!FileExists(kStopFile)) {
    Timer2.SetEnabled(true);
    // The countdown starts anew at each posting step, so that the tick that opens the next
    // compose page comes a whole interval after this step, however long this page took.
    Timer1.SetEnabled(false);
    Timer1.SetEnabled(true);
    Label3.SetCaption("1");
  }
  // The cycle goes on, and the box says why nothing is posted until the index can be saved.
  if (notSaved) throw *notSaved;
}

void TForm14::PostNextTweet(TStringList& tweets, TStringList& index) {
  // The index file still names a tweet that went out: nothing is sent until it is saved.
  if (pendingIndex_) {
    index.SetText(*pendingIndex_);
    SaveIndex(index);
  }
  const std::int32_t next = ReadCounterText(index.Strings(0));
  if (next < tweets.Count()) {
    std::string tweet = tweets.Strings(next);
    if (code_page::Length(tweet) > kTweetLengthLimit)
      tweet = code_page::Left(tweet, kTweetCutLength);
    FillFormField(WebBrowser1, kTweetField, tweet);
    Application->ProcessMessages();
    SubmitComposeForm(WebBrowser1);
    Journal.Sent(WebBrowser1.LastClick(), next, tweet);
    Application->ProcessMessages();
  } else {
    Journal.PastTheEnd(next, tweets.Count());
  }
  // 32-bit arithmetic: the largest index wraps instead of overflowing.
  index.SetText(IntToStr(static_cast<std::int32_t>(static_cast<std::uint32_t>(next) + 1u)));
  Edit1.SetText(index.Text());
  SaveIndex(index);
  // Saved: a completion handled from here on posts the next index, not this one again.
  postingStep_.End();
  Application->ProcessMessages();
}

void TForm14::SaveIndex(const TStringList& index) {
  try {
    index.SaveToFile(kIndexFile);
    pendingIndex_.reset();
  } catch (const std::exception& failure) {
    pendingIndex_ = index.Strings(0);
    throw EIndexNotSaved(failure.what());
  }
}
