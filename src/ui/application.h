#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/peers.h"

// The application object: the one place where events reach handlers.
//
// Dispatch rule: an event's handler runs at once when no handler is running, or when the
// running one is inside ProcessMessages; otherwise the event waits, in arrival order, until
// that handler returns or next processes messages. Events that the toolkit delivers from
// its own nested loops (a script call waiting for its answer, a modal box) therefore never
// let a handler in: only ProcessMessages does. A source with a key (a timer) has at most
// one event waiting.
//
// Failure boxes: the handler that failed has ended, so its box never holds the program up.
// A box opens once no handler is unfinished, and while it waits for OK events run as in the
// message loop. One box at a time: later failures wait for it, in order, and a message equal
// to one shown or waiting is not queued again.
class TApplication {
 public:
  explicit TApplication(IApplicationPeer& peer);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // An event arrives. key identifies a source that may have only one event waiting
  // (nullptr: no such limit).
  void Deliver(std::function<void()> handler, const void* key = nullptr);

  // Handles every message that is waiting, each in full, then returns.
  void ProcessMessages();

  // Runs a handler as the framework does: a failure that leaves it goes to the default
  // failure handler, and the program goes on.
  void Run(const std::function<void()>& handler);

  // Runs the start-up sequence: a failure's box is modal and closed before this returns,
  // since the window is shown only after it and nothing else runs yet.
  void RunStartUp(const std::function<void()>& handler);

  // The default failure handler: the full-stop rule, then the error box under the title,
  // now or once no handler is unfinished and no other box is open.
  void HandleException(const std::exception& failure);

  // A notice under the title, with the warning icon, by the failure boxes' rule: once no
  // handler is unfinished and no other box is open, and never twice while it waits.
  void Notify(const std::string& message);

  // The program file's name without its folder, cut at its first ".", every character
  // after the first in lower case.
  std::string Title() const;

  // The window layer's clock, in milliseconds; it never goes back.
  std::uint64_t Milliseconds() const { return peer_.Milliseconds(); }

 private:
  struct Pending {
    std::function<void()> handler;
    const void* key;
  };
  struct Box {
    std::string message;
    TBoxIcon icon;
  };
  struct Frame {
    bool processingMessages = false;
    // When this handler last began to keep the others waiting.
    std::chrono::steady_clock::time_point since;
  };

  void HandlerHeld(Frame& frame);

  bool MayRunNow() const;
  void RunPending();
  void QueueBox(std::string message, TBoxIcon icon);
  void OpenNextErrorBox();
  void ErrorBoxClosed();

  IApplicationPeer& peer_;
  std::deque<Pending> pending_;
  std::vector<Frame> frames_;
  // Boxes that have not opened yet, and the message of the one shown.
  std::deque<Box> failures_;
  std::string shownFailure_;
  bool boxOpen_ = false;
  bool modalBoxes_ = false;
  // Ends the box's callback when the application object goes first.
  std::shared_ptr<TApplication*> self_ = std::make_shared<TApplication*>(this);
};

// The full-stop rule of the failure handler: "." is appended to a non-empty message whose
// last character has a greater code than the full stop.
std::string WithFullStop(const std::string& message);

// The title rule, for a program file's full path.
std::string TitleFromExeName(const std::string& exeName);

// The application object of the running program, as the handlers reach it.
extern TApplication* Application;

#if defined(AUTOPOSTER_BENCH_PROBE)
// A measuring hook, built only into the benchmark's build of the program
// (AUTOPOSTER_BENCH_PROBE; bench/dispatch_probe.cpp sets it): told of each stretch in which
// a handler ran while no other could, from its start or its return from ProcessMessages to
// its end or its next ProcessMessages.
using HandlerStretchObserver = void (*)(std::chrono::steady_clock::time_point begin,
                                        std::chrono::steady_clock::time_point end);
extern HandlerStretchObserver HandlerStretches;
#endif
