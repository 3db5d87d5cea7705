#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/form14.h"
#include "headless.h"
#include "scratch_dir.h"

// The stand-in's compose form: a token, the tweet field and the send control, the
// document's second input.
inline constexpr const char* kComposeHtml = R"(<form action="/compose/tweet" method="post">
<input type="hidden" id="token" name="authenticity_token" value="t">
<textarea id="text" name="tweet[text]"></textarea>
<input type="submit" id="send" value="Tweet"></form>)";

// The main window on the headless layer, in a fresh working folder.
class FormFixture : public testing::Test {
 protected:
  // Makes the window with its design values; start-up is not run.
  void MakeForm() { form = std::make_unique<TForm14>(app, peers); }
  // Writes the two files start-up needs, then makes the window and runs start-up.
  void StartUp(const std::string& index = "0\r\n", const std::string& interval = "10\r\n") {
    WriteFile("twn.txt", index);
    WriteFile("cek.txt", interval);
    MakeForm();
    RunStartUp();
  }
  void RunStartUp() {
    app.RunStartUp([this] { form->FormCreate(form.get()); });
  }

  // What the user does.
  void Click(TButton& button) { button.Click(); }
  void Complete(const std::string& url, std::shared_ptr<MemoryPage> page = nullptr) {
    peers.browser->Complete(url, std::move(page));
  }
  void Advance(std::uint64_t ms) { clock.Advance(ms); }

  std::vector<std::string> ErrorMessages() const {
    std::vector<std::string> out;
    for (const ShownError& e : appPeer.errors) out.push_back(e.message);
    return out;
  }

  TempWorkingDir dir;
  VirtualClock clock;
  HeadlessApplicationPeer appPeer{&clock};
  TApplication app{appPeer};
  HeadlessPeerFactory peers{clock};
  std::unique_ptr<TForm14> form;
};
