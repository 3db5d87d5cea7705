#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the window layer asks of a toolkit. The semantics (timer rules, the dispatch rule,
// the failure handler's full-stop rule) live in the controls; a peer only shows, stores and
// reports. The text of edits and memos crosses these interfaces in the code page (see
// text/code_page.h), since it comes from and goes to the working files; a peer converts it
// for its widgets. Captions, the interval list and the memo's Unicode text are UTF-8: the
// program's own texts, shown as written whatever the code page can hold.

struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

enum class TScrollStyle { ssNone, ssBoth };

// The icon of a box: the stop sign of a failure, or the warning sign of a notice (the program
// goes on as it should, with less than it could).
enum class TBoxIcon { kStop, kWarning };

// Services of the application object that need a toolkit.
class IApplicationPeer {
 public:
  virtual ~IApplicationPeer() = default;
  // Lets the toolkit deliver whatever events are waiting; events it delivers reach
  // TApplication::Deliver while the caller is inside ProcessMessages.
  virtual void PumpMessages() = 0;
  // The modal error box: stop icon, one OK button; returns once OK is pressed. For
  // start-up, when nothing else may run yet.
  virtual void ShowError(const std::string& title, const std::string& message) = 0;
  // The same box, modeless, with the icon given: returns at once and calls closed once OK is
  // pressed, while the program's events go on meanwhile.
  virtual void OpenErrorBox(const std::string& title, const std::string& message, TBoxIcon icon,
                            std::function<void()> closed) = 0;
  // Full path of the program's file, for the application title.
  virtual std::string ExeName() const = 0;
  // Milliseconds on a clock that only goes forward, from any starting point: what the
  // program measures the time between its posting steps with.
  virtual std::uint64_t Milliseconds() const = 0;
};

// One countdown at a time. The peer reports its end by calling the callback given to
// Schedule; it does not repeat by itself: TTimer schedules the next countdown.
class ITimerPeer {
 public:
  virtual ~ITimerPeer() = default;
  virtual void Schedule(std::uint32_t milliseconds, std::function<void()> elapsed) = 0;
  virtual void Cancel() = 0;
};

class IControlPeer {
 public:
  virtual ~IControlPeer() = default;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetBounds(const TRect& bounds) = 0;
  virtual void SetTabOrder(int order) = 0;
};

class ICaptionPeer : public virtual IControlPeer {
 public:
  virtual void SetCaption(const std::string& caption) = 0;
};

// Button and label peers; a button's peer reports clicks through the handler it is given.
class IButtonPeer : public ICaptionPeer {
 public:
  virtual void SetClickHandler(std::function<void()> clicked) = 0;
};

class ILabelPeer : public ICaptionPeer {};

// Edit and memo: the peer shows the text and reports that the user has edited it; the
// control then reads the text back once, when it is next asked for it. So reading gives
// back exactly the text last set, or the text as the user left it.
class ITextPeer : public virtual IControlPeer {
 public:
  virtual void SetText(const std::string& text) = 0;
  virtual std::string GetText() = 0;
  virtual void SetEditHandler(std::function<void()> edited) = 0;
};

class IMemoPeer : public ITextPeer {
 public:
  virtual void SetUnicodeText(const std::string& utf8) = 0;
  virtual void SetScrollBars(TScrollStyle style) = 0;
  virtual void SetWordWrap(bool wrap) = 0;
};

// The combo box's peer reports three kinds of user action: an entry picked from the list
// (mouse or arrow keys); one character typed into the text field, given as the text the
// field would hold with that character put in place of the selection, and not yet shown:
// the control answers with SetText or SetCompletedText; any other edit (deleting,
// pasting), given as the field's new text, already shown.
class IComboBoxPeer : public virtual IControlPeer {
 public:
  virtual void SetText(const std::string& text) = 0;
  // Shows text with the part from selStart to the end selected, as after a completion.
  virtual void SetCompletedText(const std::string& text, std::size_t selStart) = 0;
  virtual void AddItem(const std::string& item) = 0;
  virtual void SetItemIndex(int index) = 0;
  virtual void SetHandlers(std::function<void(int index)> picked,
                           std::function<void(const std::string& typed)> typed,
                           std::function<void(const std::string& text)> edited) = 0;
};

// The main window itself.
class IFormPeer {
 public:
  virtual ~IFormPeer() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetClientSize(int width, int height) = 0;
  virtual void Show() = 0;
};

// Makes the peers of one window's controls; the name is the control's (Button1, Memo1...).
// The browser pane's peer comes from the factory that browser/web_browser.h adds to this.
class IPeerFactory {
 public:
  virtual ~IPeerFactory() = default;
  virtual std::unique_ptr<IFormPeer> CreateForm() = 0;
  virtual std::unique_ptr<IButtonPeer> CreateButton(const std::string& name) = 0;
  virtual std::unique_ptr<ILabelPeer> CreateLabel(const std::string& name) = 0;
  virtual std::unique_ptr<ITextPeer> CreateEdit(const std::string& name) = 0;
  virtual std::unique_ptr<IMemoPeer> CreateMemo(const std::string& name) = 0;
  virtual std::unique_ptr<IComboBoxPeer> CreateComboBox(const std::string& name) = 0;
  virtual std::unique_ptr<ITimerPeer> CreateTimer(const std::string& name) = 0;
};
