#include "wx/webkit_page.h"

#include "page_answer_tags.h"
#include "wx/webkit_script.h"

#include <algorithm>
#include <atomic>
#include <charconv>

namespace {

// page_operation.js, embedded at build time.
constexpr const char* kOperation =
#include "page_operation.js.inc"
    ;
// The call of an operation chain: always this text, its arguments passed as data. Null when
// the document lacks the operations (they are put there, and the call made again).
constexpr const char* kCall =
    "const resolve = globalThis.__autoposterResolve;"
    " return typeof resolve === 'function' ? resolve(table, handle, steps, fresh, limit) : null;";

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

// Tables are told apart across documents (and panes) by a number no other table had.
std::atomic<std::int64_t> nextTable{1};

std::string Lowered(const std::string& member) {
  std::string out = member;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Builds the a{sv} dictionaries the call's arguments are made of.
class Dictionary {
 public:
  Dictionary() { g_variant_builder_init(&builder_, G_VARIANT_TYPE_VARDICT); }
  ~Dictionary() { g_variant_builder_clear(&builder_); }
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  // Takes the floating reference of the value.
  Dictionary& Add(const char* key, GVariant* value) {
    g_variant_builder_add(&builder_, "{sv}", key, value);
    return *this;
  }
  // The dictionary, with a floating reference; the builder is empty afterwards.
  GVariant* End() { return g_variant_builder_end(&builder_); }

 private:
  GVariantBuilder builder_;
};

// A list as the page's script takes one: its length and its items under "0", "1", ...
template <typename Items, typename Make>
GVariant* List(const Items& items, Make make) {
  Dictionary list;
  list.Add("length", g_variant_new_int32(static_cast<gint32>(items.size())));
  std::size_t i = 0;
  for (const auto& item : items) list.Add(std::to_string(i++).c_str(), make(item));
  return list.End();
}

// UTF-8 as a GVariant string takes it: bytes that are not UTF-8 become U+FFFD.
GVariant* String(std::string_view utf8) {
  const GCharPtr valid(g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size())));
  return g_variant_new_string(valid.get());
}

// A text's parts between its NUL characters, which a GVariant string cannot hold.
std::vector<std::string_view> Parts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t nul = text.find('\0', from);
    parts.push_back(text.substr(from, nul == std::string_view::npos ? nul : nul - from));
    if (nul == std::string_view::npos) return parts;
    from = nul + 1;
  }
}

// An argument of a step: a dictionary whose one entry names its kind.
GVariant* Argument(const ole::OleVariant& value) {
  Dictionary argument;
  if (value.IsNull()) {
    argument.Add("none", g_variant_new_int32(0));
  } else if (value.IsBool()) {
    argument.Add("boolean", g_variant_new_int32(value.AsBool() ? 1 : 0));
  } else if (value.IsInt()) {
    argument.Add("integer", g_variant_new_int32(value.AsInt()));
  } else if (value.IsText()) {
    argument.Add("text", List(Parts(value.AsText()), &String));
  } else {
    throw ole::EOleError("Type mismatch: an object cannot be passed to the page");
  }
  return argument.End();
}

GVariant* Step(const ole::ChainStep& step) {
  static constexpr const char* kVerbs[] = {"get", "call", "put"};
  Dictionary out;
  out.Add("verb", g_variant_new_string(kVerbs[static_cast<int>(step.kind)]));
  out.Add("member", String(Lowered(step.member)));
  out.Add("args", List(step.args, &Argument));
  return out.End();
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

WebKitPage::WebKitPage(WebKitWebView* view) : view_(view) {
  // Every document of the pane gets the operations as it starts, so the first chain on it
  // needs no second exchange to put them there.
  const std::unique_ptr<WebKitUserScript, UserScriptUnref> script(webkit_user_script_new_for_world(
      kOperation, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view),
                                         script.get());
}

std::vector<ole::OleVariant> WebKitPage::Resolve(std::int64_t table, int handle,
                                                 const std::vector<ole::ChainStep>& steps) {
  // Before the click is announced: an argument the page cannot take fails the chain first.
  GVariant* const arguments = Dictionary()
                                  .Add("table", g_variant_new_int64(table))
                                  .Add("handle", g_variant_new_int32(handle))
                                  .Add("steps", List(steps, &Step))
                                  .Add("fresh", g_variant_new_int64(nextTable.fetch_add(1)))
                                  .Add("limit", g_variant_new_int64(kTextLimit))
                                  .End();
  const std::unique_ptr<GVariant, GVariantUnref> keep(g_variant_ref_sink(arguments));
  const bool clicks = std::any_of(steps.begin(), steps.end(), [](const ole::ChainStep& step) {
    return step.kind == ole::ChainStep::Kind::Call && ole::SameMember(step.member, "click");
  });
  // After the click, its answer decoded (a submission it started is known by then), whether
  // or not the chain failed.
  struct AfterClick {
    const std::function<void()>* after;
    ~AfterClick() {
      if (after != nullptr && *after) (*after)();
    }
  } afterClick{clicks ? &afterClick_ : nullptr};
  if (clicks && beforeClick_) beforeClick_();
  GObjectPtr<JSCValue> answers = Call(arguments);
  if (jsc_value_is_null(answers.get())) {
    // As the body of a function, so that its value (the function it defines) stays inside.
    Answering([&] { return CallFunction(view_, kWorld, kOperation, nullptr); });
    answers = Call(arguments);
  }
  if (!jsc_value_is_array(answers.get()))
    throw ole::EOleError("The page gave an unexpected answer");
  const GObjectPtr<JSCValue> length(jsc_value_object_get_property(answers.get(), "length"));
  const std::int32_t count = jsc_value_to_int32(length.get());
  if (count < 1 || static_cast<std::size_t>(count) > steps.size()) {
    throw ole::EOleError("The page gave an unexpected answer");
  }
  std::vector<ole::OleVariant> values;
  values.reserve(steps.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const GObjectPtr<JSCValue> answer(
        jsc_value_object_get_property_at_index(answers.get(), static_cast<guint>(i)));
    if (!jsc_value_is_string(answer.get()))
      throw ole::EOleError("The page gave an unexpected answer");
    const std::string text = ValueText(answer.get());
    // The operation keeps to the limit; anything longer did not come from it.
    if (text.size() > 3 * kTextLimit + 64) throw ole::EOleError("The page gave too long a text");
    values.push_back(Decode(text));
  }
  // The chain stopped at a value that is no object: the next step fails on it, as it would
  // one step at a time.
  if (values.size() < steps.size()) values.back().AsObject();
  if (values.size() < steps.size()) throw ole::EOleError("The page gave an unexpected answer");
  return values;
}

ole::OleVariant WebKitPage::Operate(std::int64_t table, int handle, ole::ChainStep step) {
  return Resolve(table, handle, {std::move(step)}).back();
}

GObjectPtr<JSCValue> WebKitPage::Call(GVariant* arguments) {
  return Answering([&] { return CallFunction(view_, kWorld, kCall, arguments); });
}

template <typename Work>
GObjectPtr<JSCValue> WebKitPage::Answering(Work&& work) {
  try {
    return work();
  } catch (const EPageNotAnswering&) {
    if (notAnswering_) notAnswering_();
    throw;
  }
}

ole::OleVariant WebKitPage::Decode(const std::string& answer) {
  const std::string_view rest = std::string_view(answer).substr(answer.empty() ? 0 : 1);
  switch (answer.empty() ? '\0' : answer[0]) {
    case page_answer::kNone:
      return ole::OleVariant();
    case page_answer::kSubmitted:
      if (submissionStarted_) submissionStarted_();
      return ole::OleVariant();
    case page_answer::kBoolean:
      return ole::OleVariant(rest == "1");
    case page_answer::kInteger: {
      std::int32_t number = 0;
      if (ParseNumber(rest, number)) return ole::OleVariant(number);
      break;
    }
    case page_answer::kText:
      return ole::OleVariant(std::string(rest));
    case page_answer::kObject: {
      const std::size_t colon = rest.find(':');
      std::int64_t table = 0;
      int handle = 0;
      if (colon != std::string_view::npos && ParseNumber(rest.substr(0, colon), table) &&
          ParseNumber(rest.substr(colon + 1), handle)) {
        return ole::OleVariant(ole::DispatchPtr(
            std::make_shared<WebKitPageObject>(shared_from_this(), table, handle)));
      }
      break;
    }
    case page_answer::kError:
      throw ole::EOleError(std::string(rest));
    default:
      break;
  }
  throw ole::EOleError("The page gave an unexpected answer");
}

ole::OleVariant WebKitBrowserObject::Get(const std::string& member) {
  return page_->Operate(0, -1, {ole::ChainStep::Kind::Get, member, {}});
}

ole::OleVariant WebKitBrowserObject::Call(const std::string& member,
                                          const std::vector<ole::OleVariant>& args) {
  return page_->Operate(0, -1, {ole::ChainStep::Kind::Call, member, args});
}

void WebKitBrowserObject::Put(const std::string& member, const ole::OleVariant& value) {
  page_->Operate(0, -1, {ole::ChainStep::Kind::Put, member, {value}});
}

std::vector<ole::OleVariant> WebKitBrowserObject::Resolve(
    const std::vector<ole::ChainStep>& steps) {
  return page_->Resolve(0, -1, steps);
}

ole::OleVariant WebKitPageObject::Get(const std::string& member) {
  return page_->Operate(table_, handle_, {ole::ChainStep::Kind::Get, member, {}});
}

ole::OleVariant WebKitPageObject::Call(const std::string& member,
                                       const std::vector<ole::OleVariant>& args) {
  return page_->Operate(table_, handle_, {ole::ChainStep::Kind::Call, member, args});
}

void WebKitPageObject::Put(const std::string& member, const ole::OleVariant& value) {
  page_->Operate(table_, handle_, {ole::ChainStep::Kind::Put, member, {value}});
}

std::vector<ole::OleVariant> WebKitPageObject::Resolve(const std::vector<ole::ChainStep>& steps) {
  return page_->Resolve(table_, handle_, steps);
}
