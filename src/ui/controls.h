#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/peers.h"

class TApplication;
namespace code_page {
class TextForm;
}

// Controls hold the state the handlers read back; peers only show it.
class TControl {
 public:
  explicit TControl(IControlPeer& peer) : controlPeer_(peer) {}
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  const TRect& BoundsRect() const { return bounds_; }
  void SetBounds(int left, int top, int width, int height);
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int order);

 private:
  IControlPeer& controlPeer_;
  bool visible_ = true;
  TRect bounds_;
  int tabOrder_ = -1;
};

using TNotifyEvent = std::function<void(void* sender)>;

class TButton : public TControl {
 public:
  TButton(TApplication& app, std::unique_ptr<IButtonPeer> peer);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  void SetOnClick(TNotifyEvent handler) { onClick_ = std::move(handler); }
  // A user's click, as the peer reports it: dispatched through the application.
  void Click();

 private:
  TApplication& app_;
  std::unique_ptr<IButtonPeer> peer_;
  std::string caption_;
  TNotifyEvent onClick_;
};

class TLabel : public TControl {
 public:
  explicit TLabel(std::unique_ptr<ILabelPeer> peer);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);

 private:
  std::unique_ptr<ILabelPeer> peer_;
  std::string caption_;
};

// Single-line edit. Setting replaces the whole text; reading gives back exactly the text
// last set or typed, line ends included (the peer decides how it shows them).
class TEdit : public TControl {
 public:
  explicit TEdit(std::unique_ptr<ITextPeer> peer);
  const std::string& Text() const;
  void SetText(const std::string& text);

 private:
  std::unique_ptr<ITextPeer> peer_;
  mutable std::string text_;
  mutable bool edited_ = false;
};

// Multi-line memo. Its text is in the code page, as the working files hold it; the program's
// own texts go in and come back in Unicode, so that they show as written even where the
// code page cannot hold them. Reading such a text in the code page gives what the code page
// can hold of it. A text set in the code page comes back unedited as it was, byte for byte;
// edited, in the form it was written in (a Windows-1251 list stays Windows-1251).
class TMemo : public TControl {
 public:
  explicit TMemo(std::unique_ptr<IMemoPeer> peer);
  ~TMemo() override;
  const std::string& Text() const;
  void SetText(const std::string& text);
  std::string UnicodeText() const;
  void SetUnicodeText(const std::string& utf8);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle style);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool wrap);

 private:
  std::unique_ptr<IMemoPeer> peer_;
  mutable std::string text_;
  mutable bool edited_ = false;
  // How the text set in the code page was written.
  std::unique_ptr<code_page::TextForm> form_;
  // The text as last set in Unicode, until it is set in the code page or edited; text_ then
  // holds its code-page form once codePageCurrent_.
  mutable std::optional<std::string> unicode_;
  mutable bool codePageCurrent_ = false;
  TScrollStyle scrollBars_ = TScrollStyle::ssNone;
  bool wordWrap_ = true;
};

// Drop-down list with an editable text field and inline completion. Its text and items are
// Unicode (UTF-8): they are the program's own texts and what the user types, and never
// pass through the code page. A typed character that makes the typed text the beginning of
// an item, letters compared without regard to case, keeps the typed text as typed and adds
// the rest of the first such item in list order, and selects that item; OnChange then runs
// when another item than before is selected. A character that makes
// the typed text the beginning of no item is taken as typed, and OnChange runs. A pick from
// the list sets the text to the item, then OnChange runs; so does every other edit.
class TComboBox : public TControl {
 public:
  TComboBox(TApplication& app, std::unique_ptr<IComboBoxPeer> peer);
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);
  const std::vector<std::string>& Items() const { return items_; }
  // Appends one item; selects nothing and leaves the text as it is.
  void AddItem(const std::string& item);
  int ItemIndex() const { return itemIndex_; }
  void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }

  // The user's actions, as the peer reports them (tests call them directly).
  void UserPick(int index);
  void UserType(const std::string& typed);
  void UserEdit(const std::string& text);

  // The first item that begins with typed, without regard to case; -1 when none does.
  int CompletionFor(const std::string& typed) const;

 private:
  void Changed();

  TApplication& app_;
  std::unique_ptr<IComboBoxPeer> peer_;
  std::string text_;
  std::vector<std::string> items_;
  int itemIndex_ = -1;
  TNotifyEvent onChange_;
};
