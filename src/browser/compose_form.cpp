#include "browser/compose_form.h"

#include "browser/web_browser.h"
#include "files/code_page.h"

namespace {

// A control's name as code-page text; no name (null) is the empty text.
std::string NameOf(const ole::OleVariant& control) {
  const ole::OleVariant name = control.Get("name");
  if (name.IsNull()) return {};
  return code_page::FromUnicode(name.AsText());
}

}  // namespace

bool FillFormField(TWebBrowser& browser, const std::string& fieldName, const std::string& text) {
  bool result = false;
  if (browser.OleObject().Get("document").Get("all").Call("tags", {"form"}).Get("length").AsInt() ==
      0) {
    return false;
  }
  const std::int32_t formCount =
      browser.OleObject().Get("document").Get("forms").Get("length").AsInt();
  if (formCount == 0) return false;
  const std::string wideText = code_page::ToPageUnicode(text);
  for (std::int32_t i = 0; i < formCount; ++i) {
    const ole::OleVariant form = browser.OleObject().Get("document").Get("forms").Call("item", {i});
    const std::int32_t controlCount = form.Get("length").AsInt();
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
  browser.OleObject()
      .Get("Document")
      .Get("all")
      .Call("tags", {"input"})
      .Call("item", {1})
      .Call("Click");
}
