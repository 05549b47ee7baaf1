#pragma once
// What every libcurl transfer of the platform shares, so per-frame requests and streamed
// transfers agree on schemes, redirects and error texts.
#include <curl/curl.h>

#include <string>
#include <string_view>

namespace Engine::detail {

// curl_global_init once per process; any thread.
void EnsureCurlGlobal();

// Schemes limited to http, https and file (redirects to http and https only, so a server can
// never send a request on to the local disk), redirects followed, no signals.
void ApplyCommonOptions(CURL* easy);

// The address as it may appear in a log line: user info, query and fragment dropped, since
// they can carry credentials or device identifiers.
std::string RedactUrl(std::string_view url);

// curl's detailed message when it wrote one, its generic text for the code otherwise.
std::string DescribeCurlFailure(CURLcode code, const char* errorBuffer);

// RFC 7230 token for names; values without CR, LF or NUL, so outside text can never add a header.
bool IsValidHeaderName(std::string_view name);
bool IsValidHeaderValue(std::string_view value);

}  // namespace Engine::detail
