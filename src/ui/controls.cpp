#include "ui/controls.h"

#include <cwctype>
#include <limits>

#include "text/code_page.h"
#include "text/utf8.h"
#include "ui/application.h"

void TControl::SetVisible(bool visible) {
  visible_ = visible;
  controlPeer_.SetVisible(visible);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  bounds_ = {left, top, width, height};
  controlPeer_.SetBounds(bounds_);
}

void TControl::SetTabOrder(int order) {
  tabOrder_ = order;
  controlPeer_.SetTabOrder(order);
}

TButton::TButton(TApplication& app, std::unique_ptr<IButtonPeer> peer)
    : TControl(*peer), app_(app), peer_(std::move(peer)) {
  peer_->SetClickHandler([this] { Click(); });
}

void TButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  peer_->SetCaption(caption);
}

void TButton::Click() {
  app_.Deliver([this] {
    if (onClick_) onClick_(this);
  });
}

TLabel::TLabel(std::unique_ptr<ILabelPeer> peer) : TControl(*peer), peer_(std::move(peer)) {}

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  peer_->SetCaption(caption);
}

TEdit::TEdit(std::unique_ptr<ITextPeer> peer) : TControl(*peer), peer_(std::move(peer)) {
  peer_->SetEditHandler([this] { edited_ = true; });
}

const std::string& TEdit::Text() const {
  if (edited_) {
    text_ = peer_->GetText();
    edited_ = false;
  }
  return text_;
}

void TEdit::SetText(const std::string& text) {
  text_ = text;
  edited_ = false;
  peer_->SetText(text);
}

TMemo::TMemo(std::unique_ptr<IMemoPeer> peer)
    : TControl(*peer), peer_(std::move(peer)), form_(std::make_unique<code_page::TextForm>()) {
  peer_->SetEditHandler([this] { edited_ = true; });
}

TMemo::~TMemo() = default;

const std::string& TMemo::Text() const {
  if (edited_) {
    text_ = form_->Written(peer_->GetText());
    edited_ = false;
    unicode_.reset();
  } else if (unicode_ && !codePageCurrent_) {
    text_ = code_page::FromUnicode(*unicode_);
    codePageCurrent_ = true;
  }
  return text_;
}

void TMemo::SetText(const std::string& text) {
  text_ = text;
  *form_ = code_page::TextForm(text);
  edited_ = false;
  unicode_.reset();
  peer_->SetText(text);
}

std::string TMemo::UnicodeText() const {
  if (!edited_ && unicode_) return *unicode_;
  return code_page::ToUnicode(Text());
}

void TMemo::SetUnicodeText(const std::string& utf8) {
  *form_ = code_page::TextForm();
  unicode_ = utf8;
  codePageCurrent_ = false;
  edited_ = false;
  peer_->SetUnicodeText(utf8);
}

void TMemo::SetScrollBars(TScrollStyle style) {
  scrollBars_ = style;
  peer_->SetScrollBars(style);
}

void TMemo::SetWordWrap(bool wrap) {
  wordWrap_ = wrap;
  peer_->SetWordWrap(wrap);
}

TComboBox::TComboBox(TApplication& app, std::unique_ptr<IComboBoxPeer> peer)
    : TControl(*peer), app_(app), peer_(std::move(peer)) {
  peer_->SetHandlers([this](int index) { UserPick(index); },
                     [this](const std::string& typed) { UserType(typed); },
                     [this](const std::string& text) { UserEdit(text); });
}

void TComboBox::SetText(const std::string& text) {
  text_ = text;
  peer_->SetText(text);
}

void TComboBox::AddItem(const std::string& item) {
  items_.push_back(item);
  peer_->AddItem(item);
}

void TComboBox::UserPick(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  itemIndex_ = index;
  text_ = items_[index];
  peer_->SetText(text_);
  Changed();
}

namespace {

// The program's labels are Russian: their letters lower the same in every locale, even one
// whose character tables know only ASCII.
char32_t Lowered(char32_t cp) {
  if (cp >= 0x0410 && cp <= 0x042F) return cp + 0x20;
  if (cp >= 0x0400 && cp <= 0x040F) return cp + 0x50;
  // Where wint_t has 16 bits (Windows) a code point beyond them is kept as it is: cut to
  // 16 bits it would match another.
  if (cp > std::numeric_limits<std::wint_t>::max()) return cp;
  return static_cast<char32_t>(std::towlower(static_cast<std::wint_t>(cp)));
}

// The code points of a UTF-8 text, each lowered on its own, for comparing without regard
// to case: a prefix of n code points folds to a prefix of n code points. A byte that is no
// UTF-8 counts as one code point that no character folds to (a lone surrogate).
std::u32string Folded(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Char c = utf8::DecodeAt(text, i);
    out.push_back(c.length == 0 ? 0xDC00 + c.cp : Lowered(c.cp));
    i += c.Step();
  }
  return out;
}

// Where the count-th code point of a UTF-8 text begins, counted as Folded counts them.
std::size_t CodePointOffset(const std::string& text, std::size_t count) {
  std::size_t i = 0;
  for (; i < text.size() && count > 0; --count) i += utf8::DecodeAt(text, i).Step();
  return i;
}

}  // namespace

int TComboBox::CompletionFor(const std::string& typed) const {
  const std::u32string prefix = Folded(typed);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (Folded(items_[i]).starts_with(prefix)) return static_cast<int>(i);
  }
  return -1;
}

void TComboBox::UserType(const std::string& typed) {
  const int match = typed.empty() ? -1 : CompletionFor(typed);
  if (match < 0) {
    text_ = typed;
    itemIndex_ = -1;
    peer_->SetText(text_);
    Changed();
    return;
  }
  // What was typed stays as typed, letter case included; only the rest of the item is
  // added, and stays selected.
  const std::string& item = items_[match];
  text_ = typed + item.substr(CodePointOffset(item, Folded(typed).size()));
  peer_->SetCompletedText(text_, typed.size());
  const bool another = match != itemIndex_;
  itemIndex_ = match;
  peer_->SetItemIndex(match);
  if (another) Changed();
}

void TComboBox::UserEdit(const std::string& text) {
  text_ = text;
  itemIndex_ = -1;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] == text) itemIndex_ = static_cast<int>(i);
  }
  Changed();
}

void TComboBox::Changed() {
  app_.Deliver([this] {
    if (onChange_) onChange_(this);
  });
}
