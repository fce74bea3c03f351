/*
 * Carries a page's message from raw text to an outcome. receive measures and parses it, route
 * checks the permission tables, and an admitted call ends either in shell_command or at the
 * dispatcher. Window state sits in one registry behind a mutex; tied answers and channels share
 * ownership of it, so they can still consult it after the call has returned. A page is known by
 * window label and document serial together, and that pair is tested before a tied answer, a
 * listener change or a channel message takes effect.
 */
#include "shell/command_gate.h"

#include <atomic>
#include <utility>

namespace vesperly {

namespace {

constexpr std::string_view kShellCommandPrefix = "shell:";
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
// Channel ids are the page's own counter: at most 15 digits keep them exact as doubles.
constexpr std::size_t kMaxChannelIdDigits = 15;

}  // namespace

// Takes the mutex itself, and the mutex is not recursive, so call this only with the lock
// released. A closed window has no record, so no serial is current for it.
bool CommandGate::Registry::is_current(std::string_view label, std::uint64_t document) const {
  std::lock_guard lock(mutex);
  auto it = windows.find(label);
  return it != windows.end() && it->second.document == document;
}

CommandGate::CommandGate(Settings settings) : settings_(std::move(settings)) {}

void CommandGate::set_dispatcher(std::function<bool(Invocation)> dispatch) { dispatch_ = std::move(dispatch); }
void CommandGate::set_channel_sink(ChannelSink sink) { sink_ = std::move(sink); }

void CommandGate::window_opened(const WindowSpec& spec, std::uint64_t document) {
  std::lock_guard lock(registry_->mutex);
  WindowRecord& w = registry_->windows[spec.label];
  w = WindowRecord{};
  w.document = document;
  w.max_message_bytes = spec.max_message_bytes;
  w.oversized_message_error = spec.oversized_message_error;
}

// The size limit and its error text belong to the window and survive a page change. A label that
// is not open is ignored, so this cannot create a record without a limit.
void CommandGate::page_committed(const std::string& label, std::uint64_t document) {
  std::lock_guard lock(registry_->mutex);
  auto it = registry_->windows.find(label);
  if (it == registry_->windows.end()) return;
  // A new page has none of the old one's listeners.
  it->second.document = document;
  it->second.listeners.clear();
}

void CommandGate::window_closed(const std::string& label) {
  std::lock_guard lock(registry_->mutex);
  // Without a record is_current turns false, which silences the window's channels and drops
  // answers still tied to its page.
  registry_->windows.erase(label);
}

bool CommandGate::is_current(const std::string& label, std::uint64_t document) const {
  return registry_->is_current(label, document);
}

std::vector<double> CommandGate::listeners(const std::string& label, const std::string& event) const {
  std::lock_guard lock(registry_->mutex);
  auto w = registry_->windows.find(label);
  if (w == registry_->windows.end()) return {};
  auto it = w->second.listeners.find(event);
  if (it == w->second.listeners.end()) return {};
  return {it->second.begin(), it->second.end()};
}

void CommandGate::receive(PageMessage message, Responder respond) {
  std::size_t limit = 0;
  std::string oversized;
  {
    std::lock_guard lock(registry_->mutex);
    auto it = registry_->windows.find(message.label);
    if (it == registry_->windows.end()) return;  // the window is gone: nobody reads an answer
    // Zero means no limit. The count covers the whole text with its frame digit: with a limit of
    // 10, a text of 10 bytes passes and one of 11 is refused.
    limit = it->second.max_message_bytes;
    oversized = it->second.oversized_message_error;
  }
  // Counted before anything is read: an outsized message is refused unparsed.
  if (limit != 0 && message.text.size() > limit) {
    respond(make_error(oversized));
    return;
  }
  const std::string_view text = message.text;
  if (text.empty() || (text.front() != '1' && text.front() != '0')) {
    respond(make_error(std::string(kMalformedCommandMessage)));
    return;
  }
  const bool top = text.front() == '1';
  auto body = parse_strict_json(text.substr(1));
  if (!body || !body->is_object() || !body->contains("cmd") || !(*body)["cmd"].is_string()) {
    respond(make_error(std::string(kMalformedCommandMessage)));
    return;
  }
  // Read before the frame test because the refusal below names the command.
  const std::string command = (*body)["cmd"].get<std::string>();
  // Frames other than the top frame never reach a command, whatever the tables say.
  if (!top) {
    respond(make_error(not_allowed_error(command)));
    return;
  }
  // Missing args become an empty object, but args of another JSON type pass through unchanged, so
  // whoever runs the command must check the type.
  Json args = body->contains("args") ? std::move((*body)["args"]) : Json::object();
  route(CallerInfo{message.label, std::move(message.committed_url), true, message.document}, command, std::move(args),
        std::move(respond));
}

void CommandGate::route(const CallerInfo& caller, const std::string& command, Json args, Responder respond,
                        bool tied_to_page) {
  // The answer belongs to the page that asked: once it is replaced, nobody is left to read it.
  Responder answer = !tied_to_page ? std::move(respond)
                                   : Responder([registry = registry_, label = caller.label, document = caller.document,
                                                respond = std::move(respond)](CommandOutcome outcome) {
                                       // Asked when the answer arrives, not when the call starts:
                                       // a call from document 4 that finishes after document 5 has
                                       // committed is dropped here.
                                       if (registry->is_current(label, document)) respond(std::move(outcome));
                                     });
  if (auto st = settings_.permissions->check(command, caller); !st) {
    answer(make_error(st.error()));
    return;
  }
  if (command.starts_with(kShellCommandPrefix)) {
    answer(shell_command(caller, command, args));
    return;
  }
  Invocation call{command, std::optional<Json>(std::move(args)), caller, answer};
  // The call holds a copy of the responder, which leaves this one for the not found answer. A
  // dispatcher that returns false must not have answered, or the caller would be answered twice.
  if (!dispatch_ || !dispatch_(std::move(call))) answer(make_error(not_found_error(command)));
}

// Returns its outcome instead of answering, so the lock taken for the listener commands is
// released first. Answering under that lock would deadlock, because a tied answer goes through
// is_current and takes the same mutex.
CommandOutcome CommandGate::shell_command(const CallerInfo& caller, const std::string& command, const Json& args) {
  if (command == "shell:app|name") return OJson(settings_.product_name);
  if (command == "shell:app|version") return OJson(settings_.version);
  if (command == "shell:event|listen" || command == "shell:event|unlisten") {
    const bool listen = command == "shell:event|listen";
    const char* id_key = listen ? "handler" : "eventId";
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
      return make_error(argument_error(command, "event", "a string is required"));
    }
    if (!args.contains(id_key) || !args[id_key].is_number()) {
      return make_error(argument_error(command, id_key, "a number is required"));
    }
    const std::string event = args["event"].get<std::string>();
    const double id = args[id_key].get<double>();
    std::lock_guard lock(registry_->mutex);
    auto w = registry_->windows.find(caller.label);
    // A listener of a page that is gone must not land on the next page.
    if (w == registry_->windows.end() || w->second.document != caller.document) return OJson(nullptr);
    auto& listeners = w->second.listeners;
    if (listen) {
      listeners[event].insert(id);
      // The page's handler number doubles as the listener id: this value is what unlisten expects
      // as eventId. Listening twice with one number leaves a single entry.
      return OJson(id);
    }
    if (auto it = listeners.find(event); it != listeners.end()) {
      it->second.erase(id);
      if (it->second.empty()) listeners.erase(it);
    }
    return OJson(nullptr);
  }
  return make_error(not_found_error(command));
}

namespace {

// Messages to one channel of one page. Each gets the next sequence number here, and the page
// hands them on strictly in that order, whatever order they arrive in.
class GateChannel final : public PageChannel {
 public:
  GateChannel(ChannelSink sink, std::function<bool()> page_alive, std::string label, std::uint64_t document, double id)
      : sink_(std::move(sink)), page_alive_(std::move(page_alive)), label_(std::move(label)), document_(document),
        id_(id) {}
  void send(std::string json_message) override {
    // A reloaded page may number its channels the same way: the old stream ends with its page.
    if (!sink_ || !page_alive_()) return;
    // Numbering starts at 0, and fetch_add gives concurrent senders different numbers even when
    // their messages reach the sink out of order.
    const double seq = static_cast<double>(next_.fetch_add(1));
    sink_(label_, document_, id_, seq, std::move(json_message));
  }

 private:
  ChannelSink sink_;
  std::function<bool()> page_alive_;
  std::string label_;
  std::uint64_t document_;
  double id_;
  std::atomic<std::uint64_t> next_{0};
};

}  // namespace

// The channel copies the sink as it is now, so a sink set later does not reach channels already
// made.
Result<std::shared_ptr<PageChannel>> CommandGate::channel_from_arg(const CallerInfo& caller, const Json& arg) {
  if (!arg.is_string()) return make_error("expected a channel");
  const std::string& text = arg.get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix) || text.size() == kChannelPrefix.size() ||
      text.size() > kChannelPrefix.size() + kMaxChannelIdDigits) {
    return make_error("expected a channel");
  }
  double id = 0;
  for (char c : text.substr(kChannelPrefix.size())) {
    if (c < '0' || c > '9') return make_error("expected a channel");
    // For "__CHANNEL__:42" the id goes from 0 to 4 to 42. The length test above has already capped
    // it at 999999999999999, which a double holds exactly.
    id = id * 10 + (c - '0');
  }
  auto page_alive = [registry = registry_, label = caller.label, document = caller.document] {
    return registry->is_current(label, document);
  };
  return std::shared_ptr<PageChannel>(
      std::make_shared<GateChannel>(sink_, std::move(page_alive), caller.label, caller.document, id));
}

}  // namespace vesperly
