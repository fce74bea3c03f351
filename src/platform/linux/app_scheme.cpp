/*
 * Answers requests for the app's own URI scheme inside WebKit. register_app_scheme installs
 * on_app_request, which lets answer find the asking page's origin, get the content from
 * serve_app_request and wrap it in a WebKit response. The context travels as a bare pointer, so it
 * must stay alive as long as requests can arrive.
 */
#include "platform/linux/app_scheme.h"

#include <cstdio>
#include <exception>

#include "platform/linux/glib_handles.h"
#include "shell/url.h"

namespace vesperly {
namespace {

void answer(WebKitURISchemeRequest* request, const AppContext* context) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string requester;
  // The requester stays empty when there is no view, no page address, or an address without an
  // authority.
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    if (const char* page = webkit_web_view_get_uri(view)) requester = origin_of(page);
  }
  ServeSettings settings{context->policy_text};
  AssetResponse r = serve_app_request(context->assets, uri, requester, settings);

  // Taken before the body is moved away; the stream length and Content-Length both use it.
  const gsize size = r.body.size();
  // The bytes object points into this heap string without copying it and deletes it with its last
  // reference, so the stream can still be read after this function returns.
  auto* body = new std::string(std::move(r.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), r.content_type().c_str());
  // Our own header list replaces WebKit's, so Content-Type goes in it too (fetch reads it).
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_app_request(WebKitURISchemeRequest* request, gpointer user_data) {
  try {
    answer(request, static_cast<const AppContext*>(user_data));
  } catch (const std::exception& e) {
    // An exception must not unwind through WebKit's C frames, so it becomes a failed request. The
    // "%s" keeps percent signs in the message from being read as format directives.
    GErrorPtr err(g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", e.what()));
    webkit_uri_scheme_request_finish_error(request, err.get());
  }
}

}  // namespace

std::string origin_of(const std::string& url) {
  auto u = parse_url(url);
  if (!u || !u->has_authority) return {};
  std::string out = u->scheme + "://" + u->host;
  if (u->port) out += ":" + std::to_string(*u->port);
  return out;
}

void register_app_scheme(WebKitWebContext* web_context, const AppContext* context) {
  const std::string scheme(kAppScheme);
  // The cast only fits the gpointer parameter; on_app_request turns it back to const. The null
  // destroy callback leaves ownership of the context with the caller.
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_app_request,
                                         const_cast<AppContext*>(context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Marked secure, pages of this scheme are not treated as insecure content; CORS-enabled lets
  // cross-origin requests to it go through the CORS checks.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vesperly
