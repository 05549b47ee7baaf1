#pragma once
// What every libcurl transfer of the platform shares, so per-frame requests and streamed
// transfers agree on schemes, redirects and error texts.
#include <curl/curl.h>

#include <string>
#include <string_view>

namespace Engine::detail {

// libcurl is loaded on the first transfer, not at start-up: most runs never make one, and the
// library's dependency tree is most of what the loader would otherwise map and relocate.
struct CurlApi {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    CURLcode (*easy_perform)(CURL*);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    CURLM* (*multi_init)();
    CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMcode (*multi_poll)(CURLM*, struct curl_waitfd*, unsigned int, int, int*);
    CURLMcode (*multi_wakeup)(CURLM*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    CURLMcode (*multi_cleanup)(CURLM*);
    const char* (*multi_strerror)(CURLMcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

// Loads libcurl and runs curl_global_init once per process; any thread. Throws, naming the
// library and the loader's reason, when it cannot be loaded.
const CurlApi& Curl();

// Kept for the places that only need the library ready.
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
