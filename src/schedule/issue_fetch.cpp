/*
 * Connects the schedule code to the running program: the stored token, the HTTP client and the
 * sync flow. A fetch loads the token, sends the request and passes the reply on for reading.
 */
#include "ports/http_client.h"
#include "cloud/sync_client.h"
#include "schedule/daily_issue.h"
#include "schedule/scheduler.h"

namespace vesperly {

Task<IssueFetch> fetch_today_issue(SyncClientState& client) {
  auto token = client.token_store->load();
  if (!token) co_return Error{token.error()};
  if (!token.value()) co_return std::optional<DailyIssueBrief>{};
  auto outcome = co_await fetch(*client.sync_http, daily_issue_request(*token.value()));
  if (!outcome) co_return make_error(issue_fetch_send_failure(outcome.error()));
  const HttpReply& reply = outcome.value();
  std::optional<std::string_view> body_error;
  // This view points into `outcome`, which stays alive until the reply has been read.
  if (reply.body_error) body_error = *reply.body_error;
  co_return read_today_issue_reply(reply.status, reply.body, body_error);
}

SchedulerPorts scheduler_ports(App& app) {
  SchedulerPorts ports;
  ports.start_scheduled_run = [&app] {
    if (app.spawn_sync_flow) app.spawn_sync_flow("scheduled");
  };
  if (app.sync_client) {
    SyncClientState* client = app.sync_client;
    // The client pointer lives in the closure, so the stored function must outlive the task it
    // returns.
    ports.fetch_today_issue = [client]() -> Task<IssueFetch> { co_return co_await fetch_today_issue(*client); };
  }
  return ports;
}

}  // namespace vesperly
