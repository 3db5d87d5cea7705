#include "browser/compose_form.h"

#include "browser/web_browser.h"
#include "files/code_page.h"

// Each chain of calls below runs as one late-bound chain: the page model resolves it when its
// value is needed, in one exchange with a page that lives in another process.
namespace {

// The browser pane's automation object, taken anew for each chain of calls.
ole::LateChain Pane(TWebBrowser& browser) { return ole::LateChain(browser.OleObject()); }

// A control's name as code-page text; no name (null) is the empty text.
std::string NameOf(const ole::LateChain& control) {
  const ole::OleVariant name = control.Get("name").Value();
  if (name.IsNull()) return {};
  return code_page::FromUnicode(name.AsText());
}

}  // namespace

bool FillFormField(TWebBrowser& browser, const std::string& fieldName, const std::string& text) {
  bool result = false;
  if (Pane(browser)
          .Get("document")
          .Get("all")
          .Call("tags", {"form"})
          .Get("length")
          .Value()
          .AsInt() == 0) {
    return false;
  }
  const std::int32_t formCount =
      Pane(browser).Get("document").Get("forms").Get("length").Value().AsInt();
  if (formCount == 0) return false;
  const std::string wideText = code_page::ToPageUnicode(text);
  for (std::int32_t i = 0; i < formCount; ++i) {
    const ole::LateChain form = Pane(browser).Get("document").Get("forms").Call("item", {i});
    const std::int32_t controlCount = form.Get("length").Value().AsInt();
    for (std::int32_t j = 0; j < controlCount; ++j) {
      try {
        if (NameOf(form.Call("item", {j})) == fieldName) {
          form.Call("item", {j}).Put("value", wideText);
          result = true;
        }
      } catch (...) {
        return result;
      }
    }
  }
  return result;
}

void SubmitComposeForm(TWebBrowser& browser) {
  Pane(browser)
      .Get("Document")
      .Get("all")
      .Call("tags", {"input"})
      .Call("item", {1})
      .Perform("Click");
}
