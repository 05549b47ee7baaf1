#include "platform/net/detail/Curl.h"

#include <mutex>
#include <stdexcept>

namespace Engine::detail {

void EnsureCurlGlobal() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl global initialisation failed");
    });
}

void ApplyCommonOptions(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 32L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Kelo");
}

std::string RedactUrl(std::string_view url) {
    if (auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    auto authorityStart = scheme + 3;
    auto authorityEnd = url.find('/', authorityStart);
    auto authority = url.substr(authorityStart, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                                       : authorityEnd - authorityStart);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, authorityStart));
    out += url.substr(authorityStart + at + 1);
    return out;
}

std::string DescribeCurlFailure(CURLcode code, const char* errorBuffer) {
    if (errorBuffer && errorBuffer[0]) {
        std::string text(errorBuffer);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (!text.empty()) return text;
    }
    return curl_easy_strerror(code);
}

bool IsValidHeaderName(std::string_view name) {
    if (name.empty()) return false;
    constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
    for (char c : name) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && kExtra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool IsValidHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace Engine::detail
