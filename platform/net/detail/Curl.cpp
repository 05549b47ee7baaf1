/*
 * Binds libcurl at run time and holds the settings and text helpers that transfers share. The
 * first call to Curl() opens the library, fills the table of function pointers and runs curl's
 * global initialisation; later calls return the same table. ApplyCommonOptions and the fallback in
 * DescribeCurlFailure go through that table, so either can trigger the load. RedactUrl and the
 * header checks are plain string work and need no library.
 */
#include "platform/net/detail/Curl.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace Engine::detail {

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

// F is deduced from the table field, so the pointer takes the signature declared in CurlApi. The
// symbol carries no type to compare with, so a field's declaration must match curl's own.
template <class F>
void Resolve(void* lib, F& slot, const char* name) {
    void* fn = dlsym(lib, name);
    if (!fn) throw std::runtime_error(std::string("libcurl (") + kLibrary + ") lacks the function " + name);
    slot = reinterpret_cast<F>(fn);
}

CurlApi Load() {
    // Never closed: curl keeps global state and threads may still hold handles at exit.
    void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        throw std::runtime_error(std::string("could not load ") + kLibrary +
                                 " for network transfers: " + (why ? why : "unknown reason"));
    }
    CurlApi api{};
// One name serves as both field and symbol: easy_init fills api.easy_init from "curl_easy_init".
#define KELO_CURL_RESOLVE(name) Resolve(lib, api.name, "curl_" #name)
    KELO_CURL_RESOLVE(global_init);
    KELO_CURL_RESOLVE(easy_init);
    KELO_CURL_RESOLVE(easy_setopt);
    KELO_CURL_RESOLVE(easy_getinfo);
    KELO_CURL_RESOLVE(easy_perform);
    KELO_CURL_RESOLVE(easy_cleanup);
    KELO_CURL_RESOLVE(easy_strerror);
    KELO_CURL_RESOLVE(multi_init);
    KELO_CURL_RESOLVE(multi_setopt);
    KELO_CURL_RESOLVE(multi_add_handle);
    KELO_CURL_RESOLVE(multi_remove_handle);
    KELO_CURL_RESOLVE(multi_perform);
    KELO_CURL_RESOLVE(multi_poll);
    KELO_CURL_RESOLVE(multi_wakeup);
    KELO_CURL_RESOLVE(multi_info_read);
    KELO_CURL_RESOLVE(multi_cleanup);
    KELO_CURL_RESOLVE(multi_strerror);
    KELO_CURL_RESOLVE(slist_append);
    KELO_CURL_RESOLVE(slist_free_all);
#undef KELO_CURL_RESOLVE
    // Has to follow the lookups, since it is itself called through the table.
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw std::runtime_error(std::string("libcurl global initialisation failed (") + kLibrary + ")");
    return api;
}

}  // namespace

const CurlApi& Curl() {
    // A failed load throws out of the initialiser, so the next transfer tries again.
    static const CurlApi api = Load();
    return api;
}

void EnsureCurlGlobal() { Curl(); }

void ApplyCommonOptions(CURL* easy) {
    // The numbers are written as long because easy_setopt is variadic and curl reads a long there;
    // a plain int would not be converted.
    Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    Curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().easy_setopt(easy, CURLOPT_MAXREDIRS, 32L);
    Curl().easy_setopt(easy, CURLOPT_USERAGENT, "Kelo");
}

std::string RedactUrl(std::string_view url) {
    if (auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    auto authorityStart = scheme + 3;
    auto authorityEnd = url.find('/', authorityStart);
    auto authority = url.substr(authorityStart, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                                       : authorityEnd - authorityStart);
    // The last "@" counts, as user info may itself hold one: "u:p@x@host" leaves "host".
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
    return Curl().easy_strerror(code);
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
    // The explicit length keeps the NUL in the search set; built from the bare literal, the view
    // would end before it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace Engine::detail
