#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "browser/posting_journal.h"
#include "browser/web_browser.h"
#include "files/text_list.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/peers.h"
#include "ui/timer.h"

// The main window. Its controls keep the toolkit's names; each handler is defined in the
// folder of its subsystem (the posting cycle in browser/, the editor and the interval list
// in tweets/).
class TForm14 {
 public:
  // Creates the window and its controls with their design values, in the order that is
  // also their stacking and tab order, and wires their events. FormCreate is not run here:
  // the program entry runs it, so that its failure reaches the failure handler.
  TForm14(TApplication& app, IBrowserPeerFactory& peers);
  TForm14(const TForm14&) = delete;
  TForm14& operator=(const TForm14&) = delete;

  void Show() { form_->Show(); }
  const std::string& Caption() const { return caption_; }

  // The controls, in declared order, with their captions and what each is for.
  // The text pane: the help text at start-up, the tweet list while it is edited. It lies
  // in the browser pane's rectangle; one of the two is shown.
  TMemo Memo1;
  // "Начать" (Start): removes the stop marker and opens the compose page; its completion
  // posts the next tweet.
  TButton Button1;
  // "Стоп" (Stop): writes the stop marker and stops both timers; nothing is posted.
  TButton Button2;
  // "Twitter": stops posting and opens the service's home page in the pane, to log in.
  TButton Button3;
  // "Редактировать" (Edit): loads the tweet list into the text pane and shows Reset.
  TButton Button4;
  // The browser pane: the service's mobile site; each completed compose page is a posting
  // step.
  TWebBrowser WebBrowser1;
  // "Сохранить твиты" (Save tweets): writes the text pane back to the tweet list.
  TButton Button5;
  // The counter box: the index of the next tweet, as the index file holds it.
  TEdit Edit1;
  // "  СчётчикТвитов" (tweet counter): the counter box's caption.
  TLabel Label1;
  // "Обнулить" (Reset), shown after Edit: sets the index back to 0.
  TButton Button6;
  // The posting timer: reopens the compose page once per posting interval (the interval
  // file's seconds, or the interval list's choice).
  TTimer Timer1;
  // Counts the seconds since the last posting step into Label3, once a second.
  TTimer Timer2;
  // "секунды" (seconds): Label3's caption.
  TLabel Label2;
  // The seconds since the last posting step, from 1.
  TLabel Label3;
  // The interval list, "через сколько секунд постить" (post every how many seconds): a
  // choice is written to the interval file and becomes the posting timer's interval.
  TComboBox ComboBox1;

  // What each posting step sent and what the service answered (journal.txt).
  TPostingJournal Journal;

  // The handlers.
  void FormCreate(void* Sender);
  void Button3Click(void* Sender);
  void Button4Click(void* Sender);
  void Button5Click(void* Sender);
  void Button1Click(void* Sender);
  void WebBrowser1DocumentComplete(void* ASender, ole::IDispatch* pDisp, const std::string& URL);
  void Button2Click(void* Sender);
  void Button6Click(void* Sender);
  void Timer1Timer(void* Sender);
  void Timer2Timer(void* Sender);
  void ComboBox1Change(void* Sender);

 private:
  // The posting step, on the two lists the completion handler has just loaded. Its caller's
  // catch-all guard ends the step silently at any failure but an unsaved index.
  void PostNextTweet(TStringList& tweets, TStringList& index);
  // Saves the index list; when it cannot, keeps it to be saved first by the next posting
  // step, and fails.
  void SaveIndex(const TStringList& index);

  std::unique_ptr<IFormPeer> form_;
  std::string caption_;
  // Whether a posting step runs, from the loading of the lists until the index is saved: a
  // document completion handled meanwhile must not post the same index a second time. The
  // posting step ends it once the index is saved; the handler's end, whichever way it
  // leaves, at the latest.
  class PostingStep {
   public:
    bool Running() const { return running_; }
    void End() { running_ = false; }
    // Begins a step; it ends when what this returns goes, unless End came first.
    [[nodiscard]] auto Begin() {
      running_ = true;
      const auto end = [](PostingStep* step) { step->End(); };
      return std::unique_ptr<PostingStep, decltype(end)>(this, end);
    }

   private:
    bool running_ = false;
  };
  PostingStep postingStep_;
  // When the last posting step of this run began, on the window layer's clock.
  std::optional<std::uint64_t> lastPostingStep_;
  // The index that a posting step could not save after its tweet went out, as its text: the
  // next posting step saves it before it sends anything.
  std::optional<std::string> pendingIndex_;
};
