// Serves the asset set to the web views as app://localhost/<key>, decompressing on each request.

#include <cstring>

#include "host.h"
#include "webview/content_type.h"

namespace webview::detail {
namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const Host& host = *static_cast<const Host*>(data);
  const gchar* raw_path = webkit_uri_scheme_request_get_path(request);
  // Percent-escapes are decoded before lookup, so "/my%20page" finds "/my page"; a failed decode
  // gives null, which is looked up as the empty path and so serves the page entry.
  gchar* path = g_uri_unescape_string(raw_path != nullptr ? raw_path : "", nullptr);
  const Asset* asset = host.context().assets.lookup(path != nullptr ? path : "");
  g_free(path);

  // A null asset means the set lacks its page entry, since lookup otherwise always falls back to
  // it.
  std::expected<std::vector<std::uint8_t>, std::string> bytes =
      asset != nullptr ? decompress(*asset)
                       : std::unexpected(std::string("the asset set holds no page entry"));
  if (!bytes) {
    // Every failure, corrupt Brotli data included, reaches the page as a not-found error carrying
    // the text.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = bytes->size();
  // The vector moves to the heap and the GBytes borrows its buffer, deleting the vector in its
  // free callback once the last reference is dropped.
  auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  // The stream holds its own reference to the bytes, so dropping ours leaves the buffer alive for
  // the response.
  g_bytes_unref(body);

  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // asset is non-null here, because a null asset took the error branch above.
  const std::string type(content_type_for(asset->key));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Also as a header, so that the page's own fetches see it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // The response takes ownership of headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(Host& host) {
  WebKitWebContext* context = host.web_context();
  // The host pointer is registered without a destroy function, so the Host must outlive every
  // request the web context serves on the scheme.
  webkit_web_context_register_uri_scheme(context, kScheme, on_request, &host, nullptr);
  // Secure and CORS-enabled, so module scripts and fonts load from it like from https.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace webview::detail
