/*
 * Exchanges a short pairing code for a device token, records the pairing, and removes it again on
 * disconnect. The code is checked before a request is made, and the reply is decoded strictly.
 * Both directions change the token store first and stop if that fails; only then do they lock the
 * state, update and save the configuration, and publish it.
 */
#include "cloud/pairing.h"

#include "core/clock.h"
#include "core/snapshot.h"
#include "core/state.h"
#include "core/text.h"
#include "shell/publish.h"

namespace vesperly {

// Drops white space and hyphens and raises ASCII letters, so "ab-1 2cd" becomes "AB12CD". Other
// characters are copied whole for validate_pair_code to refuse.
std::string normalize_pair_code(std::string_view code) {
  std::string out;
  std::size_t i = 0;
  while (i < code.size()) {
    char32_t c;
    const auto len = decode_utf8(code, i, c);
    if (len == 0) {  // not text: kept as it is, and refused by the validation
      out.push_back(code[i]);
      ++i;
      continue;
    }
    if (!is_unicode_space(c) && c != U'-') {
      if (c >= U'a' && c <= U'z') {
        out.push_back(static_cast<char>(c - 32));
      } else {
        out.append(code.substr(i, len));
      }
    }
    i += len;
  }
  return out;
}

Result<std::string> validate_pair_code(std::string_view code) {
  std::string n = normalize_pair_code(code);
  // Counts bytes, not characters: two three-byte characters pass this test and are refused by the
  // loop below.
  if (n.size() != 6) return make_error(std::string(kPairCodeInvalidText));
  for (char ch : n) {
    const auto c = static_cast<unsigned char>(ch);
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return make_error(std::string(kPairCodeInvalidText));
  }
  return n;
}

std::string device_label(const std::optional<std::string>& device_name) {
  // Trimming serves only the blank test; a usable name is returned with its outer spaces.
  if (device_name && !trim_unicode(*device_name).empty()) return *device_name;
  return std::string(kDefaultDeviceLabel);
}

namespace {

std::string account_label_for(std::string_view label) { return "晓笺读者（" + std::string(label) + "）"; }

struct PairRedeemResponse {
  std::string session_id;
  std::optional<std::string> token;
};

Result<PairRedeemResponse> read_pair_redeem_response(std::string_view body) {
  Json v;
  VESPERLY_TRY_ASSIGN(v, parse_strict_json(body));
  auto opened = RecordReader::open(v, "struct PairRedeemResponse", {"ok", "sessionId", "clientType", "expiresAt", "token"}, true);
  if (!opened) return Error{opened.error()};
  const RecordReader& r = *opened;
  PairRedeemResponse out;
  bool ok_flag = false;
  std::string client_type;
  std::int64_t expires_at = 0;
  VESPERLY_TRY_ASSIGN(ok_flag, r.boolean("ok"));
  VESPERLY_TRY_ASSIGN(out.session_id, r.text("sessionId"));
  VESPERLY_TRY_ASSIGN(client_type, r.text("clientType"));
  VESPERLY_TRY_ASSIGN(expires_at, r.i64("expiresAt"));
  // Optional here so that a reply without a token still decodes and pair_device_with_code can
  // report that case in its own words.
  VESPERLY_TRY_ASSIGN(out.token, r.opt_text("token"));
  (void)ok_flag;
  (void)expires_at;
  return out;
}

}  // namespace

// Changes memory only: the caller holds the state lock and saves afterwards. The daily issue and
// the pending quote are dropped along with the pairing fields.
void clear_pairing(AppStateInner& state) {
  state.config.cloud.device_id.reset();
  state.config.cloud.account_label.reset();
  state.config.cloud.paired_at.reset();
  state.config.latest_daily_issue.reset();
  state.pending_quote.reset();
}

Task<CommandOutcome> pair_device_with_code(App& app, SyncClientState& client, std::string code,
                                           std::optional<std::string> device_name) {
  const std::string label = device_label(device_name);
  auto normalized = validate_pair_code(code);
  if (!normalized) co_return make_error(normalized.error());
  const std::string paired_at = rfc3339_local(program_clock().now());

  OJson body = OJson::object();
  body["code"] = *normalized;
  body["deviceLabel"] = label;
  body["clientType"] = "desktop";
  body["returnToken"] = true;
  HttpRequest request = pair_redeem_request(body);
  HttpOutcome reply = co_await fetch(*client.sync_http, std::move(request));
  if (!reply) co_return make_error("无法连接云端完成互授权：" + reply.error());
  // Tested before body_error, so a refused code is reported by its status even if the body was cut
  // short.
  if (!is_2xx(reply->status)) {
    co_return make_error("互授权短码校验未通过（状态 " + std::to_string(reply->status) + "），请确认短码在 5 分钟有效期内");
  }
  if (reply->body_error) co_return make_error("云端响应解析失败：" + *reply->body_error);
  auto decoded = read_pair_redeem_response(reply->body);
  if (!decoded) co_return make_error("云端响应解析失败：" + decoded.error());
  if (!decoded->token) co_return make_error("云端未返回设备授权凭据");
  // Saved before the state is touched: if the store fails, the configuration does not claim a
  // pairing that has no token.
  if (auto saved = client.token_store->save(*decoded->token); !saved) co_return make_error(saved.error());

  // Locked only after the request has finished, so the state lock is not held across the wait.
  auto locked = app.state->lock();
  locked->config.cloud.device_id = decoded->session_id;
  locked->config.cloud.account_label = account_label_for(label);
  locked->config.cloud.paired_at = paired_at;
  locked->device_token_stored = true;
  save_persisted_config(*locked);
  push_log(*locked, kPairedLogLine);
  publish(app, locked);

  OJson summary = OJson::object();
  summary["device_id"] = decoded->session_id;
  summary["account_label"] = account_label_for(label);
  summary["paired_at"] = paired_at;
  summary["stored_in_keychain"] = true;
  co_return summary;
}

CommandOutcome disconnect_device(App& app, SyncClientState& client) {
  // A failed delete returns here with the pairing fields intact, so the device still shows as
  // paired and the call can be repeated.
  if (auto deleted = delete_device_token(*client.token_store); !deleted) return make_error(deleted.error());
  auto locked = app.state->lock();
  clear_pairing(*locked);
  locked->device_token_stored = false;
  save_persisted_config(*locked);
  push_log(*locked, kDisconnectedLogLine);
  CaptureSnapshot snapshot = publish(app, locked);
  return to_json(snapshot);
}

}  // namespace vesperly
