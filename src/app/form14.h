#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

  // The controls, in declared order.
  TMemo Memo1;
  TButton Button1;
  TButton Button2;
  TButton Button3;
  TButton Button4;
  TWebBrowser WebBrowser1;
  TButton Button5;
  TEdit Edit1;
  TLabel Label1;
  TButton Button6;
  TTimer Timer1;
  TTimer Timer2;
  TLabel Label2;
  TLabel Label3;
  TComboBox ComboBox1;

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
  // The posting step, on the two lists the completion handler has just loaded.
  void PostNextTweet(TStringList& tweets, TStringList& index);
  // Saves the index list; when it cannot, keeps it to be saved first by the next posting
  // step, and fails.
  void SaveIndex(const TStringList& index);

  std::unique_ptr<IFormPeer> form_;
  std::string caption_;
  // Set while a posting step runs, from the loading of the lists until the index is saved:
  // a document completion handled meanwhile must not post the same index a second time.
  bool postingStepRunning_ = false;
  // When the last posting step of this run began, on the window layer's clock.
  std::optional<std::uint64_t> lastPostingStep_;
  // The index that a posting step could not save after its tweet went out, as its text: the
  // next posting step saves it before it sends anything.
  std::optional<std::string> pendingIndex_;
};
