#pragma once

#include "ui/peers.h"
#include "wx/wx_layout.h"

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>

// Push button: wxButton; a click reaches the handler given.
class WxButtonPeer : public WxControlPeer<IButtonPeer, wxButton> {
 public:
  WxButtonPeer(wxWindow* parent, std::shared_ptr<TabOrder> tabOrder);
  void SetCaption(const std::string& caption) override;
  void SetClickHandler(std::function<void()> clicked) override;

 private:
  std::function<void()> clicked_;
};

// Label: wxStaticText, sized to its caption.
class WxLabelPeer : public WxControlPeer<ILabelPeer, wxStaticText> {
 public:
  WxLabelPeer(wxWindow* parent, std::shared_ptr<TabOrder> tabOrder);
  void SetBounds(const TRect& bounds) override;
  void SetCaption(const std::string& caption) override;
};

// Single-line edit. It cannot show line breaks, so CR and LF are left out of what it shows;
// the text read back is the widget's, after the user has edited it.
class WxEditPeer : public WxControlPeer<ITextPeer, wxTextCtrl> {
 public:
  WxEditPeer(wxWindow* parent, std::shared_ptr<TabOrder> tabOrder);
  void SetText(const std::string& text) override;
  std::string GetText() override;
  void SetEditHandler(std::function<void()> edited) override;

 private:
  std::function<void()> edited_;
};

// Multi-line memo on a GtkTextView, whose text is set and read through GTK directly: a tweet
// list may be large, and a wxString would hold it a second and third time. Its accessible
// name says what it holds: the program's own text by its first sentence, or the tweets.
class WxMemoPeer : public WxControlPeer<IMemoPeer, wxTextCtrl> {
 public:
  WxMemoPeer(wxWindow* parent, std::shared_ptr<TabOrder> tabOrder);
  void SetText(const std::string& text) override;
  void SetUnicodeText(const std::string& utf8) override;
  std::string GetText() override;
  void SetEditHandler(std::function<void()> edited) override;
  void SetScrollBars(TScrollStyle style) override;
  void SetWordWrap(bool wrap) override;

 private:
  void Apply();
  void ShowText(const std::string& utf8);

  std::function<void()> edited_;
  bool settingText_ = false;
  TScrollStyle scrollBars_ = TScrollStyle::ssNone;
  bool wordWrap_ = true;
};
