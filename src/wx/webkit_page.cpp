#include "wx/webkit_page.h"

#include "page_answer_tags.h"
#include "wx/webkit_script.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <map>
#include <span>

namespace {

// page_operation.js, embedded at build time.
constexpr const char* kOperation =
#include "page_operation.js.inc"
    ;
// The call of an operation chain: always this text, its arguments passed as data. Null when
// the document lacks the operations (they are put there, and the call made again).
constexpr const char* kCall =
    "const resolve = globalThis.__autoposterResolve;"
    " return typeof resolve === 'function' ? resolve(table, handle, code, members, texts, whole, "
    "fresh, limit)"
    " : null;";

// The call of the form-field search (see page_operation.js's fill), null as above.
constexpr const char* kFill =
    "const fill = globalThis.__autoposterFill;"
    " return typeof fill === 'function' ? fill(field, value, fresh, limit) : null;";

// The same search with nothing to find, made when a document is committed (see
// WebKitPage::LoadChanged): with a text limit of 0 it stops silently at the first control,
// having written nothing. Only while the document is still loading: once it has loaded,
// the posting step's own search comes, which this would only hold up.
constexpr const char* kWarm =
    "const fill = globalThis.__autoposterFill;"
    " if (typeof fill === 'function' && document.readyState === 'loading')"
    " fill('\\u0080', {length: 0}, fresh, 0);"
    " return null;";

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

// The chains as the page's script takes them (see page_operation.js): each member name and
// each text once, in lists, and the steps as one text of tokens that name them by number.
// The page is given data only, and thousands of chains stay one small message (a GVariant
// dictionary a step would cost the engine seconds to pass on).
class ChainCode {
 public:
  void Add(const std::vector<ole::ChainStep>& chain) {
    static constexpr char kVerbs[] = {'g', 'c', 'p'};
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const ole::ChainStep& step = chain[i];
      if (i > 0) code_ += ' ';
      code_ += kVerbs[static_cast<int>(step.kind)];
      code_ += std::to_string(Number(members_, Lowered(step.member)));
      for (const ole::OleVariant& arg : step.args) {
        code_ += ':';
        if (arg.IsNull()) {
          code_ += 'n';
        } else if (arg.IsBool()) {
          code_ += arg.AsBool() ? "b1" : "b0";
        } else if (arg.IsInt()) {
          code_ += 'i' + std::to_string(arg.AsInt());
        } else if (arg.IsText()) {
          code_ += 's' + std::to_string(Number(texts_, arg.AsText()));
        } else {
          throw ole::EOleError("Type mismatch: an object cannot be passed to the page");
        }
      }
    }
    code_ += ';';
  }
  GVariant* Code() const { return g_variant_new_string(code_.c_str()); }
  GVariant* Members() const { return List(members_.list, &String); }
  GVariant* Texts() const {
    return List(texts_.list, [](const std::string& text) { return List(Parts(text), &String); });
  }

 private:
  struct Numbered {
    std::map<std::string, std::size_t> numbers;
    std::vector<std::string> list;
  };
  static std::size_t Number(Numbered& table, const std::string& text) {
    const auto [it, added] = table.numbers.try_emplace(text, table.list.size());
    if (added) table.list.push_back(text);
    return it->second;
  }

  std::string code_;
  Numbered members_;
  Numbered texts_;
};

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
  loadChanged_ = g_signal_connect(view, "load-changed", G_CALLBACK(&WebKitPage::LoadChanged), this);
}

WebKitPage::~WebKitPage() { Detach(); }

void WebKitPage::Detach() {
  if (view_ != nullptr && loadChanged_ != 0) g_signal_handler_disconnect(view_, loadChanged_);
  loadChanged_ = 0;
  view_ = nullptr;
}

void WebKitPage::LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer /*self*/) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // Nothing waits for it, and its answer is dropped.
  GVariant* const arguments =
      Dictionary().Add("fresh", g_variant_new_int64(nextTable.fetch_add(1))).End();
  webkit_web_view_call_async_javascript_function(view, kWarm, -1, arguments, kWorld, nullptr,
                                                 nullptr, nullptr, nullptr);
}

PageExchangeObserver PageExchanges = nullptr;

std::vector<ole::OleVariant> WebKitPage::Resolve(std::int64_t table, int handle,
                                                 const std::vector<ole::ChainStep>& steps) {
  const GObjectPtr<JSCValue> answers = Exchange(table, handle, std::span(&steps, 1), true);
  const GObjectPtr<JSCValue> chain(jsc_value_object_get_property_at_index(answers.get(), 0));
  return DecodeChain(chain.get(), steps.size());
}

ole::BatchValues WebKitPage::ResolveBatch(std::int64_t table, int handle,
                                          const std::vector<std::vector<ole::ChainStep>>& chains) {
  // A chain with an argument the page cannot take fails where it stands, the ones before it
  // having run.
  const auto passes = [](const std::vector<ole::ChainStep>& chain) {
    return std::none_of(chain.begin(), chain.end(), [](const ole::ChainStep& step) {
      return std::any_of(step.args.begin(), step.args.end(),
                         [](const ole::OleVariant& arg) { return arg.IsObject(); });
    });
  };
  const std::size_t runs = static_cast<std::size_t>(
      std::find_if_not(chains.begin(), chains.end(), passes) - chains.begin());
  ole::BatchValues batch;
  batch.values.reserve(runs);
  try {
    if (runs > 0) {
      const GObjectPtr<JSCValue> answers =
          Exchange(table, handle, std::span(chains.data(), runs), false);
      const GObjectPtr<JSCValue> length(jsc_value_object_get_property(answers.get(), "length"));
      const std::size_t total =
          static_cast<std::size_t>(std::max(0, jsc_value_to_int32(length.get())));
      std::size_t count = 0;
      for (; count < std::min(total, runs); ++count) {
        const GObjectPtr<JSCValue> answer(
            jsc_value_object_get_property_at_index(answers.get(), static_cast<guint>(count)));
        if (!jsc_value_is_string(answer.get())) break;
        batch.values.push_back(DecodeAnswer(answer.get()));
      }
      // The last chain stopped at a value that is no object: the next step fails on it, as it
      // would one step at a time.
      if (count > 0 && count < total) {
        const GObjectPtr<JSCValue> shortOf(
            jsc_value_object_get_property_at_index(answers.get(), static_cast<guint>(count)));
        if (jsc_value_is_number(shortOf.get())) {
          const ole::OleVariant stopped = std::move(batch.values.back());
          batch.values.pop_back();
          stopped.AsObject();
          throw ole::EOleError("The page gave an unexpected answer");
        }
      }
      if (count < runs) throw ole::EOleError("The page gave an unexpected answer");
    }
    if (runs < chains.size()) {
      throw ole::EOleError("Type mismatch: an object cannot be passed to the page");
    }
  } catch (...) {
    batch.failure = std::current_exception();
  }
  return batch;
}

GObjectPtr<JSCValue> WebKitPage::Exchange(std::int64_t table, int handle,
                                          std::span<const std::vector<ole::ChainStep>> chains,
                                          bool whole) {
  // Before the click is announced: an argument the page cannot take fails the chain first.
  ChainCode code;
  for (const std::vector<ole::ChainStep>& chain : chains) code.Add(chain);
  GVariant* const arguments = Dictionary()
                                  .Add("table", g_variant_new_int64(table))
                                  .Add("handle", g_variant_new_int32(handle))
                                  .Add("code", code.Code())
                                  .Add("members", code.Members())
                                  .Add("texts", code.Texts())
                                  .Add("whole", g_variant_new_int32(whole ? 1 : 0))
                                  .Add("fresh", g_variant_new_int64(nextTable.fetch_add(1)))
                                  .Add("limit", g_variant_new_int64(kTextLimit))
                                  .End();
  const std::unique_ptr<GVariant, GVariantUnref> keep(g_variant_ref_sink(arguments));
  const bool clicks = std::any_of(chains.begin(), chains.end(), [](const auto& chain) {
    return std::any_of(chain.begin(), chain.end(), [](const ole::ChainStep& step) {
      return step.kind == ole::ChainStep::Kind::Call && ole::SameMember(step.member, "click");
    });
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
  GObjectPtr<JSCValue> answers = Call(kCall, arguments);
  if (!jsc_value_is_array(answers.get())) {
    throw ole::EOleError("The page gave an unexpected answer");
  }
  // A submission that a click started is announced before the click is over.
  if (clicks) AnnounceSubmission(answers.get());
  return answers;
}

void WebKitPage::AnnounceSubmission(JSCValue* answers) {
  if (jsc_value_is_string(answers)) {
    if (ValueText(answers) == std::string(1, page_answer::kSubmitted) && submissionStarted_) {
      submissionStarted_();
    }
    return;
  }
  if (!jsc_value_is_array(answers)) return;
  const GObjectPtr<JSCValue> length(jsc_value_object_get_property(answers, "length"));
  for (std::int32_t i = 0; i < jsc_value_to_int32(length.get()); ++i) {
    const GObjectPtr<JSCValue> answer(
        jsc_value_object_get_property_at_index(answers, static_cast<guint>(i)));
    AnnounceSubmission(answer.get());
  }
}

std::vector<ole::OleVariant> WebKitPage::DecodeChain(JSCValue* answers, std::size_t steps) {
  if (!jsc_value_is_array(answers)) throw ole::EOleError("The page gave an unexpected answer");
  const GObjectPtr<JSCValue> length(jsc_value_object_get_property(answers, "length"));
  const std::int32_t count = jsc_value_to_int32(length.get());
  if (count < 1 || static_cast<std::size_t>(count) > steps) {
    throw ole::EOleError("The page gave an unexpected answer");
  }
  std::vector<ole::OleVariant> values;
  values.reserve(steps);
  for (std::int32_t i = 0; i < count; ++i) {
    const GObjectPtr<JSCValue> answer(
        jsc_value_object_get_property_at_index(answers, static_cast<guint>(i)));
    values.push_back(DecodeAnswer(answer.get()));
  }
  // The chain stopped at a value that is no object: the next step fails on it, as it would
  // one step at a time.
  if (static_cast<std::size_t>(count) < steps) {
    values.back().AsObject();
    throw ole::EOleError("The page gave an unexpected answer");
  }
  return values;
}

ole::OleVariant WebKitPage::Operate(std::int64_t table, int handle, ole::ChainStep step) {
  return Resolve(table, handle, {std::move(step)}).back();
}

ole::FieldSearch WebKitPage::SearchFields(const std::string& fieldName, const std::string& text) {
  GVariant* const arguments = Dictionary()
                                  .Add("field", String(fieldName))
                                  .Add("value", List(Parts(text), &String))
                                  .Add("fresh", g_variant_new_int64(nextTable.fetch_add(1)))
                                  .Add("limit", g_variant_new_int64(kTextLimit))
                                  .End();
  const std::unique_ptr<GVariant, GVariantUnref> keep(g_variant_ref_sink(arguments));
  const GObjectPtr<JSCValue> answer = Call(kFill, arguments);
  if (!jsc_value_is_string(answer.get()))
    throw ole::EOleError("The page gave an unexpected answer");
  const std::string reply = ValueText(answer.get());
  const std::string_view rest =
      std::string_view(reply).substr(std::min<std::size_t>(2, reply.size()));
  ole::FieldSearch search;
  if (reply.size() < 2 || (reply[1] != '0' && reply[1] != '1')) {
    throw ole::EOleError("The page gave an unexpected answer");
  }
  search.filled = reply[1] == '1';
  switch (reply[0]) {
    case 'd':
      if (!rest.empty()) break;
      return search;
    case 'f':
      search.failure = std::make_exception_ptr(ole::EOleError(std::string(rest)));
      return search;
    case 'h': {
      std::int32_t numbers[4] = {};
      std::size_t from = 0;
      bool read = true;
      for (std::int32_t& number : numbers) {
        if (from >= rest.size() || rest[from] != ' ') read = false;
        if (!read) break;
        const std::size_t end = std::min(rest.find(' ', from + 1), rest.size());
        read = ParseNumber(rest.substr(from + 1, end - from - 1), number) && number >= 0;
        from = end;
      }
      if (!read || from != rest.size()) break;
      search.ended = false;
      search.formCount = numbers[0];
      search.form = numbers[1];
      search.controls = numbers[2];
      search.control = numbers[3];
      if (search.form >= search.formCount || search.control >= search.controls) break;
      return search;
    }
    default:
      break;
  }
  throw ole::EOleError("The page gave an unexpected answer");
}

GObjectPtr<JSCValue> WebKitPage::Call(const char* body, GVariant* arguments) {
  GObjectPtr<JSCValue> answer = Timed([&] { return CallFunction(view_, kWorld, body, arguments); });
  if (jsc_value_is_null(answer.get())) {
    // A document that lacks the operations gets them, and the call is made again. As the
    // body of a function, so that its value (the function it defines) stays inside.
    Timed([&] { return CallFunction(view_, kWorld, kOperation, nullptr); });
    answer = Timed([&] { return CallFunction(view_, kWorld, body, arguments); });
  }
  return answer;
}

template <typename Work>
GObjectPtr<JSCValue> WebKitPage::Timed(Work&& work) {
  if (PageExchanges == nullptr) return Answering(work);
  const auto begin = std::chrono::steady_clock::now();
  struct Report {
    std::chrono::steady_clock::time_point begin;
    ~Report() { PageExchanges(begin, std::chrono::steady_clock::now()); }
  } report{begin};
  return Answering(work);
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

ole::OleVariant WebKitPage::DecodeAnswer(JSCValue* answer) {
  if (!jsc_value_is_string(answer)) throw ole::EOleError("The page gave an unexpected answer");
  const std::string text = ValueText(answer);
  // The operation keeps to the limit; anything longer did not come from it.
  if (text.size() > 3 * kTextLimit + 64) throw ole::EOleError("The page gave too long a text");
  return Decode(text);
}

ole::OleVariant WebKitPage::Decode(const std::string& answer) {
  const std::string_view rest = std::string_view(answer).substr(answer.empty() ? 0 : 1);
  switch (answer.empty() ? '\0' : answer[0]) {
    case page_answer::kNone:
      return ole::OleVariant();
    case page_answer::kSubmitted:
      // Announced by the exchange that clicked (see Exchange).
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

ole::BatchValues WebKitPageObject::ResolveBatch(
    const std::vector<std::vector<ole::ChainStep>>& chains) {
  return page_->ResolveBatch(table_, handle_, chains);
}

std::optional<ole::FieldSearch> WebKitPageObject::SearchFields(const std::string& fieldName,
                                                               const std::string& text) {
  // The search starts at the browser object; any other object searches step by step.
  if (handle_ >= 0) return std::nullopt;
  return page_->SearchFields(fieldName, text);
}
