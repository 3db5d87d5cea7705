#include "browser/compose_form.h"

#include "browser/web_browser.h"
#include "text/code_page.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <optional>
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

// Where the search goes on: the form, and when its count of controls has been read already,
// that count and the control.
struct From {
  std::int32_t form = 0;
  std::optional<std::int32_t> controls;
  std::int32_t control = 0;
};

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The search from there to the last of the formCount forms, filled telling whether a control
// received the text before.
bool SearchForms(TWebBrowser& browser, const std::string& fieldName, const std::string& wideText,
                 std::int32_t formCount, const From& from, bool filled) {
  std::vector<Control> controls;
  std::vector<Chain> nameChains;
  const auto addControls = [&](std::int32_t form, std::int32_t first, std::int32_t count) {
    for (std::int32_t j = first; j < count; ++j) {
      controls.push_back({form, j});
      nameChains.push_back(FormChain(form, {{ole::ChainStep::Kind::Call, "item", {j}},
                                            {ole::ChainStep::Kind::Get, "name", {}}}));
    }
  };
  std::int32_t counted = from.form;
  if (from.controls) addControls(from.form, from.control, *from.controls), ++counted;

  // Each form's count of controls, up to the first form whose count fails.
  std::vector<Chain> countChains;
  countChains.reserve(static_cast<std::size_t>(formCount - counted));
  for (std::int32_t i = counted; i < formCount; ++i) {
    countChains.push_back(FormChain(i, {{ole::ChainStep::Kind::Get, "length", {}}}));
  }
  const ole::BatchValues counts = ResolveBatch(browser, countChains);
  std::exception_ptr countFailure = counts.failure;
  for (std::size_t k = 0; k < counts.values.size(); ++k) {
    std::int32_t count = 0;
    try {
      count = counts.values[k].AsInt();
    } catch (...) {
      countFailure = std::current_exception();
      break;
    }
    addControls(counted + static_cast<std::int32_t>(k), 0, count);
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
  const bool result = filled || !written.values.empty();
  if (written.failure || shielded) return result;
  if (countFailure) std::rethrow_exception(countFailure);
  return result;
}

}  // namespace

// The search runs as one form after the other, each control's name read and, when it is the
// field's, its value written; a failure at a control ends the whole search silently, one
// outside a control (a form's count) reaches the caller once the forms before it are done.
// A page in another process runs the search by itself, in one exchange, as far as it can
// compare the names (see IDispatch::SearchFields); otherwise, or from where it stopped, the
// reads come first, in batches (they change nothing), and the writes are then made in the
// order the search makes them, each failure taking effect where the search meets it.
bool FillFormField(TWebBrowser& browser, const std::string& fieldName, const std::string& text) {
  // The page compares names as Unicode: that is the code page's comparison only for a field
  // name that is ASCII, and only for names that are ASCII too (it hands the others back).
  if (IsAscii(fieldName) && code_page::ToPageUnicode(fieldName) == fieldName) {
    const ole::DispatchPtr pane = ole::OleVariant(browser.OleObject()).AsObject();
    if (const std::optional<ole::FieldSearch> search =
            pane->SearchFields(fieldName, code_page::ToPageUnicode(text))) {
      if (search->failure) std::rethrow_exception(search->failure);
      if (search->ended) return search->filled;
      return SearchForms(browser, fieldName, code_page::ToPageUnicode(text), search->formCount,
                         {search->form, search->controls, search->control}, search->filled);
    }
  }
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
  return SearchForms(browser, fieldName, code_page::ToPageUnicode(text), formCount, {}, false);
}

void SubmitComposeForm(TWebBrowser& browser) {
  Pane(browser)
      .Get("Document")
      .Get("all")
      .Call("tags", {"input"})
      .Call("item", {1})
      .Perform("Click");
}
