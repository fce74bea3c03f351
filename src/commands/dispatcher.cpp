/*
 * Takes a page's call from its name to its answer. invoke_handler finds the command's row, checks
 * the caller if the row asks for it, has read_args turn the JSON arguments into CommandArgs, then
 * runs the body at once or as a spawned task and responds with the outcome. Expected failures
 * travel as error results to the page. An exception that escapes a body ends the process instead.
 */
#include "commands/dispatcher.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "shell/publish.h"

namespace vesperly {

[[noreturn]] void end_on_escaped_failure(std::string_view command, std::exception_ptr failure) {
  try {
    // Rethrowing is the way to look inside an exception_ptr: the handlers below then pick out the
    // message if there is one.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    // A string_view need not end in a NUL, so its length is passed along with the pointer.
    std::fprintf(stderr, "fatal: command %.*s failed: %s\n", static_cast<int>(command.size()), command.data(), e.what());
  } catch (...) {
    std::fprintf(stderr, "fatal: command %.*s failed\n", static_cast<int>(command.size()), command.data());
  }
  // abort does not promise to flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

const Json* CommandArgs::get(std::string_view key) const {
  auto it = values_.find(key);
  // JSON null reads as absent, so callers need to handle only one form of "not given".
  return it == values_.end() || it->second.is_null() ? nullptr : &it->second;
}

std::optional<std::string> CommandArgs::text(std::string_view key) const {
  const Json* v = get(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> CommandArgs::boolean(std::string_view key) const {
  const Json* v = get(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

Result<CommandArgs> Dispatcher::read_args(const CommandSpec& spec, const Invocation& call) {
  CommandArgs out;
  for (const auto& arg : spec.args) {
    // Handled ahead of the object test below, so a command that lists only a window accepts a call
    // without arguments.
    if (arg.kind == ArgKind::window) {
      if (!call.caller.is_webview_window) return make_error(not_a_webview_window_error(spec.name));
      continue;
    }
    // One listed argument is enough to require an object, even if it is optional: start_auto_sync
    // without an object is refused, while cancel_sync, which lists none, passes.
    if (!call.args || !call.args->is_object()) {
      return make_error(argument_error(spec.name, arg.key, "the call carried no argument object"));
    }
    const auto it = call.args->find(arg.key);
    const bool absent = it == call.args->end() || it->is_null();
    switch (arg.kind) {
      case ArgKind::optional_text:
      case ArgKind::optional_bool:
        // This continue belongs to the for loop: it skips the store at the bottom, so an absent or
        // null optional never enters values_. Required kinds test only for a missing key, so a
        // null text gets the wrong-type error.
        if (absent) continue;
        if (arg.kind == ArgKind::optional_text && !it->is_string()) {
          return make_error(argument_error(spec.name, arg.key, invalid_type(*it, "a string").text));
        }
        if (arg.kind == ArgKind::optional_bool && !it->is_boolean()) {
          return make_error(argument_error(spec.name, arg.key, invalid_type(*it, "a boolean").text));
        }
        break;
      case ArgKind::text:
        if (it == call.args->end()) return make_error(argument_error(spec.name, arg.key, "missing required key"));
        if (!it->is_string()) return make_error(argument_error(spec.name, arg.key, invalid_type(*it, "a string").text));
        break;
      case ArgKind::record:
        if (it == call.args->end()) return make_error(argument_error(spec.name, arg.key, "missing required key"));
        if (arg.check) {
          if (auto st = arg.check(*it); !st) return make_error(argument_error(spec.name, arg.key, st.error()));
        }
        break;
      case ArgKind::channel: {
        if (it == call.args->end()) return make_error(argument_error(spec.name, arg.key, "missing required key"));
        if (!app_.shell) return make_error(argument_error(spec.name, arg.key, "no channel to the page"));
        auto ch = app_.shell->channel_from_arg(call.caller, *it);
        if (!ch) return make_error(argument_error(spec.name, arg.key, ch.error()));
        // CommandArgs has a single channel slot, so a second channel argument in one row would
        // replace the first.
        out.channel_ = std::move(ch.value());
        break;
      }
      case ArgKind::window:
        break;
    }
    out.values_.emplace(std::string(arg.key), *it);
  }
  return out;
}

bool Dispatcher::invoke_handler(Invocation call) {
  const CommandSpec* spec = nullptr;
  for (const auto& s : table_) {
    if (s.name == call.command) {
      spec = &s;
      break;
    }
  }
  // False means the name is unknown here, and no response has been sent. Every later path returns
  // true and answers the call, at once or from the task.
  if (!spec) return false;

  // Comes before the arguments are read, so a refused page gets the same answer whatever it sent.
  // Both the window label and the page's URL must match.
  if (spec->caller_check == CallerCheck::main_app_page &&
      (call.caller.label != kMainWindowLabel || !is_app_origin_url(call.caller.url))) {
    call.respond(make_error(std::string(kUnauthorizedCallerWindow)));
    return true;
  }

  if (spec->mode == RunMode::inline_call) {
    auto args = read_args(*spec, call);
    if (!args) {
      call.respond(Error{args.error()});
      return true;
    }
    CommandCall cc{&app_, call.caller, std::move(args.value())};
    // The lambda lets outcome be initialised directly from inside a try block. The handler needs
    // no return because end_on_escaped_failure never comes back.
    CommandOutcome outcome = [&]() -> CommandOutcome {
      try {
        return spec->inline_body(cc);
      } catch (...) {
        end_on_escaped_failure(spec->name, std::current_exception());
      }
    }();
    call.respond(std::move(outcome));
    return true;
  }

  // A task owns the call; its handle is released at once and it runs to its end on its own.
  app_.runtime->spawn([this, spec, call = std::move(call)]() mutable -> Task<void> {
    // Arguments are read inside the task, so their errors are also answered from there. spec
    // points into table_, which must therefore stay unchanged while tasks run.
    auto args = read_args(*spec, call);
    if (!args) {
      call.respond(Error{args.error()});
      co_return;
    }
    CommandCall cc{&app_, call.caller, std::move(args.value())};
    // Starts empty because the value is produced inside the try block but used after it. The
    // handler never returns, so it is filled by the time it is read.
    std::optional<CommandOutcome> outcome;
    try {
      outcome.emplace(co_await spec->task_body(std::move(cc)));
    } catch (...) {
      end_on_escaped_failure(spec->name, std::current_exception());
    }
    call.respond(std::move(*outcome));
  });
  return true;
}

}  // namespace vesperly
