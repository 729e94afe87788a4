#pragma once
// Answers a page's request under the application's own scheme from the
// embedded table: the file's bytes, its content type and, for HTML pages,
// the Content-Security-Policy header.

#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "platform/page_bridge.hpp"

namespace corvalind {

// `path` is the request's path after the origin ("/wheel.html"), matched exactly.
PageResponse serve_page_request(const AppContext& context, std::string_view path);

// The configured policy with a script-src of 'self', every script hash and
// the page's inline-script hashes.
std::string page_content_security_policy(const AppContext& context, std::string_view page_path);

// Content type from the extension, else from the first bytes.
std::string content_type_for(std::string_view path, std::string_view bytes);

Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace corvalind
