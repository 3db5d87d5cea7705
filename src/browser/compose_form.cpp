#include "browser/compose_form.h"

#include "browser/web_browser.h"
#include "text/code_page.h"

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <vector>

// Each chain of calls below runs as one late-bound chain: the page model resolves it when its
// value is needed, in one exchange with a page that lives in another process. The chains of
// every form, and of every control, run in batches of one exchange each (see
// IDispatch::ResolveBatch), so a page of many forms costs no more exchanges than one form.
namespace {

using Chain = std::vector<ole::ChainStep>;

// The browser pane's automation object, taken anew for each chain of calls.
ole::LateChain Pane(TWebBrowser& browser) { return ole::LateChain(browser.OleObject()); }

// document.forms.item(form), then the steps given.
Chain FormChain(std::int32_t form, std::initializer_list<ole::ChainStep> then) {
  Chain chain = {{ole::ChainStep::Kind::Get, "document", {}},
                 {ole::ChainStep::Kind::Get, "forms", {}},
                 {ole::ChainStep::Kind::Call, "item", {form}}};
  chain.insert(chain.end(), then);
  return chain;
}

ole::BatchValues ResolveBatch(TWebBrowser& browser, const std::vector<Chain>& chains) {
  if (chains.empty()) return {};
  return ole::OleVariant(browser.OleObject()).AsObject()->ResolveBatch(chains);
}

// A control's name as code-page text; no name (null) is the empty text.
std::string NameOf(const ole::OleVariant& name) {
  if (name.IsNull()) return {};
  return code_page::FromUnicode(name.AsText());
}

struct Control {
  std::int32_t form;
  std::int32_t index;
};

}  // namespace

// The search runs as one form after the other, each control's name read and, when it is the
// field's, its value written; a failure at a control ends the whole search silently, one
// outside a control (a form's count) reaches the caller once the forms before it are done.
// The reads come first, in batches (they change nothing); the writes are then made in the
// order the search makes them, and each failure takes effect where the search meets it.
bool FillFormField(TWebBrowser& browser, const std::string& fieldName, const std::string& text) {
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

  // Each form's count of controls, up to the first form whose count fails.
  std::vector<Chain> countChains;
  countChains.reserve(static_cast<std::size_t>(formCount));
  for (std::int32_t i = 0; i < formCount; ++i) {
    countChains.push_back(FormChain(i, {{ole::ChainStep::Kind::Get, "length", {}}}));
  }
  const ole::BatchValues counts = ResolveBatch(browser, countChains);
  std::exception_ptr countFailure = counts.failure;
  std::vector<Control> controls;
  std::vector<Chain> nameChains;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(counts.values.size()); ++i) {
    std::int32_t count = 0;
    try {
      count = counts.values[i].AsInt();
    } catch (...) {
      countFailure = std::current_exception();
      break;
    }
    for (std::int32_t j = 0; j < count; ++j) {
      controls.push_back({i, j});
      nameChains.push_back(FormChain(
          i, {{ole::ChainStep::Kind::Call, "item", {j}}, {ole::ChainStep::Kind::Get, "name", {}}}));
    }
  }

  // The names, up to the first control whose name fails; the fields among them.
  const ole::BatchValues names = ResolveBatch(browser, nameChains);
  bool shielded = names.failure != nullptr;
  std::vector<Chain> writes;
  for (std::size_t k = 0; k < names.values.size(); ++k) {
    try {
      if (NameOf(names.values[k]) != fieldName) continue;
    } catch (...) {
      shielded = true;
      break;
    }
    writes.push_back(
        FormChain(controls[k].form, {{ole::ChainStep::Kind::Call, "item", {controls[k].index}},
                                     {ole::ChainStep::Kind::Put, "value", {wideText}}}));
  }

  // The writes, up to the first that fails, which ends the search as well.
  const ole::BatchValues written = ResolveBatch(browser, writes);
  const bool result = !written.values.empty();
  if (written.failure || shielded) return result;
  if (countFailure) std::rethrow_exception(countFailure);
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
