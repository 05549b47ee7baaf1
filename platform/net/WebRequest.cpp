/*
 * Carries a GET or POST from its settings to a recorded outcome, through a libcurl easy handle or,
 * for a plain local file, through read() on a descriptor. SendWebRequest hands the prepared
 * request to the pump, while SendBlocking drives the same steps on the calling thread. Both routes
 * pass body chunks through Deliver and end with _phase at Finished and the error fields set;
 * raising completion is a separate step after that. _phase only moves forward from Created, so a
 * request is sent at most once. A callback asks for an abort by setting _abortPending, which is
 * judged ahead of the error it provokes.
 */
#include "platform/net/WebRequest.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "platform/net/FileAddress.h"
#include "platform/net/detail/Curl.h"
#include "platform/net/detail/WebRequestPump.h"
#include "platform/engine/Ascii.h"

namespace Engine {

namespace {

using Ascii::EqualsIgnoreCase;

// The result is a view into the caller's buffer. Line ends are cut only at the back, because curl
// hands over header lines with their CR LF still attached.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Works byte by byte, so a UTF-8 character becomes one escape per byte: "a b&c" gives "a+b%26c",
// and the bytes C3 A9 give "%C3%A9".
void AppendFormEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        // A plain char may be negative, which std::isalnum does not accept and which would make
        // the kHex index below negative.
        auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
}

// A hostile or wrong Content-Length must not make us reserve gigabytes up front.
constexpr int64_t kMaxReserve = 64ll << 20;
// What one read of a local file hands over, as curl's buffer would.
constexpr size_t kFileChunk = 64u << 10;

// Steady clock, so setting the system time cannot trip or postpone a time-out. Only differences
// between two results mean anything.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::make_shared<WebRequest>(Token{}, "GET", std::move(url), Kind::Default);
}

std::shared_ptr<WebRequest> WebRequest::GetAssetBundle(std::string url) {
    return std::make_shared<WebRequest>(Token{}, "GET", std::move(url), Kind::AssetBundle);
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, const FormFields& fields) {
    return Post(std::move(url), EncodeForm(fields), "application/x-www-form-urlencoded");
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
    auto request = std::make_shared<WebRequest>(Token{}, "POST", std::move(url), Kind::Default);
    request->_uploadBody = std::move(body);
    request->_hasUpload = true;
    // With no content type given, curl adds its own default for a POST,
    // application/x-www-form-urlencoded.
    if (!contentType.empty()) request->SetRequestHeader("Content-Type", contentType);
    return request;
}

std::string WebRequest::EncodeForm(const FormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Testing `out` is enough to place separators: even an empty pair writes "=", so {"",""}
        // followed by {"a","1"} gives "=&a=1".
        if (!out.empty()) out += '&';
        AppendFormEscaped(out, name);
        out += '=';
        AppendFormEscaped(out, value);
    }
    return out;
}

// Public because make_shared needs it, while the private Token keeps outside code from naming the
// first argument. Sending and aborting use shared_from_this, so the object must be owned by a
// shared_ptr.
WebRequest::WebRequest(Token, std::string method, std::string url, Kind kind)
    : _method(std::move(method)), _url(std::move(url)), _kind(kind) {}

WebRequest::~WebRequest() { ReleaseHandle(); }

// Both checks run before the list is touched, so a throw leaves the earlier headers as they were.
// A line break in a value would otherwise start another header line.
void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
    if (!detail::IsValidHeaderName(name))
        throw std::invalid_argument("WebRequest: invalid request header name '" + std::string(name) + "'");
    if (!detail::IsValidHeaderValue(value))
        throw std::invalid_argument("WebRequest: request header '" + std::string(name) +
                                    "' has a value with a line break or NUL");
    for (auto& [n, v] : _requestHeaders) {
        if (EqualsIgnoreCase(n, name)) {
            // Only the value changes: setting "content-type" after "Content-Type" keeps the first
            // spelling and its place in the order.
            v = value;
            return;
        }
    }
    _requestHeaders.emplace_back(name, value);
}

std::string WebRequest::GetRequestHeader(std::string_view name) const {
    for (const auto& [n, v] : _requestHeaders)
        if (EqualsIgnoreCase(n, name)) return v;
    return {};
}

// Answers the first match when a response repeats a header; the later ones are reachable through
// ResponseHeaders().
std::string WebRequest::GetResponseHeader(std::string_view name) const {
    for (const auto& [n, v] : _responseHeaders)
        if (EqualsIgnoreCase(n, name)) return v;
    return {};
}

std::string WebRequest::Text() const {
    return std::string(reinterpret_cast<const char*>(_body.data()), _body.size());
}

float WebRequest::DownloadProgress() const {
    if (IsDone()) return 1.0f;
    if (_phase == Phase::Created) return -1.0f;
    if (_expectedLength <= 0) return 0.0f;
    // Divides as double because large byte counts do not fit a float exactly. 512 of 2048 bytes
    // gives 0.25; a file that grows while being read could pass 1, hence the cap.
    return std::min(1.0f, static_cast<float>(static_cast<double>(_downloaded) / static_cast<double>(_expectedLength)));
}

std::shared_ptr<WebRequest> WebRequest::SendWebRequest() {
    auto self = std::static_pointer_cast<WebRequest>(shared_from_this());
    if (_phase != Phase::Created) return self;
    auto& pump = detail::WebRequestPump::Instance();
    if (IsLocalFileGet()) {
        _phase = Phase::Running;
        if (OpenFile()) {
            pump.StartFile(self);
        } else {
            // Even an immediate failure is completed through the pump, so the caller can attach to
            // the request before completion is raised.
            _phase = Phase::Finished;
            pump.CompleteLater(self);
        }
        return self;
    }
    Begin();
    if (!_easy) {
        _networkError = true;
        _error = Describe("cannot create a transfer");
        _phase = Phase::Finished;
        pump.CompleteLater(self);
        return self;
    }
    _phase = Phase::Running;
    pump.Start(self);
    return self;
}

void WebRequest::SendBlocking(KeepGoing keepGoing) {
    if (_phase != Phase::Created) return;
    if (IsLocalFileGet()) {
        _phase = Phase::Running;
        if (OpenFile()) {
            // Makes Abort() called from the sink or from keepGoing only set _abortPending, instead
            // of closing the descriptor while this loop still reads it.
            _blocking = true;
            for (;;) {
                // Asked before each step: for a 100000-byte file, first with 0 and then with
                // 65536. A refusal is turned into the aborted outcome by the ReadFileStep call
                // that follows.
                if (keepGoing && !_abortPending && !keepGoing(_downloaded)) _abortPending = true;
                if (ReadFileStep(kFileChunk)) break;
            }
            _blocking = false;
        } else {
            _phase = Phase::Finished;
        }
        RaiseCompleted();
        return;
    }
    Begin();
    if (!_easy) {
        _networkError = true;
        _error = Describe("cannot create a transfer");
        _phase = Phase::Finished;
        RaiseCompleted();
        return;
    }
    _phase = Phase::Running;
    auto* easy = static_cast<CURL*>(_easy);
    // Kept in a member because OnTransferInfo is static and reaches it only through the request
    // pointer; dropped again once the transfer has ended.
    _keepGoing = std::move(keepGoing);
    if (_keepGoing) {
        detail::Curl().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION,
                         +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return OnTransferInfo(self); });
        detail::Curl().easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        // curl leaves the progress callback uncalled unless NOPROGRESS is switched off.
        detail::Curl().easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
    _blocking = true;
    CURLcode code = detail::Curl().easy_perform(easy);
    _blocking = false;
    Finish(code);
    _keepGoing = nullptr;
    RaiseCompleted();
}

// Prepares the handle without starting it. When curl gives no handle, _easy stays null and the
// callers report that. curl keeps raw pointers to this object, _errorBuffer and _uploadBody, so
// none of them may move or be changed until ReleaseHandle.
void WebRequest::Begin() {
    detail::EnsureCurlGlobal();
    CURL* easy = detail::Curl().easy_init();
    if (!easy) return;
    _easy = easy;
    detail::ApplyCommonOptions(easy);
    // Zero-filled so that it reads as an empty string when curl fails without writing a message.
    _errorBuffer.assign(CURL_ERROR_SIZE, '\0');
    detail::Curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, _errorBuffer.data());
    detail::Curl().easy_setopt(easy, CURLOPT_URL, _url.c_str());
    detail::Curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequest::OnWrite);
    detail::Curl().easy_setopt(easy, CURLOPT_WRITEDATA, this);
    detail::Curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebRequest::OnHeader);
    detail::Curl().easy_setopt(easy, CURLOPT_HEADERDATA, this);
    if (_timeoutSeconds > 0) detail::Curl().easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(_timeoutSeconds) * 1000L);

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : _requestHeaders) {
        std::string line = name + ": " + value;
        // slist_append copies the text, so the temporary `line` may go away after each turn.
        headers = detail::Curl().slist_append(headers, line.c_str());
    }
    if (_hasUpload) {
        detail::Curl().easy_setopt(easy, CURLOPT_POST, 1L);
        // The explicit size lets a body hold NUL bytes or be empty; otherwise curl would measure
        // it with strlen. POSTFIELDS itself is not copied.
        detail::Curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(_uploadBody.size()));
        detail::Curl().easy_setopt(easy, CURLOPT_POSTFIELDS, _uploadBody.data());
        // no 100-continue round trip for large bodies
        headers = detail::Curl().slist_append(headers, "Expect:");
    }
    _headerList = headers;
    if (headers) detail::Curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
}

// Besides answering, a true result leaves the path in _filePath, which OpenFile relies on.
bool WebRequest::IsLocalFileGet() {
    // a query or fragment is left to curl, which drops it from the path
    if (_method != "GET" || _hasUpload || _url.find_first_of("?#") != std::string::npos) return false;
    auto path = FilePathOf(_url);
    if (!path || path->empty()) return false;
    _filePath = std::move(*path);
    return true;
}

// On failure it records the error but leaves _phase alone; both callers set Finished themselves.
bool WebRequest::OpenFile() {
    _startedMs = NowMs();
    _fileFd = ::open(_filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (_fileFd < 0) {
        _networkError = true;
        _error = Describe("Couldn't open file " + _filePath + ": " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    // Only a regular file has a size to trust for progress. For anything else _expectedLength
    // stays -1 and progress reads 0 until the end.
    if (::fstat(_fileFd, &st) == 0 && S_ISREG(st.st_mode)) {
        _expectedLength = static_cast<int64_t>(st.st_size);
        if (!_sink && _expectedLength > 0 && _expectedLength <= kMaxReserve)
            _body.reserve(static_cast<size_t>(_expectedLength));
    }
    return true;
}

// The budget is tested between reads, so a step can overshoot it: with 100 KiB, two full reads of
// 64 KiB take 128 KiB. The time-out is looked at once per step, before reading.
bool WebRequest::ReadFileStep(size_t budget) {
    // Answers true so that `return fail(...)` also ends the step. The message is built before
    // CloseFile runs, since close() may change errno.
    auto fail = [this](std::string what) {
        _networkError = true;
        _error = Describe(what);
        _phase = Phase::Finished;
        CloseFile();
        return true;
    };
    if (_abortPending) {
        FinishAborted();
        return true;
    }
    if (_timeoutSeconds > 0 && NowMs() - _startedMs >= static_cast<int64_t>(_timeoutSeconds) * 1000)
        return fail("Operation timed out after " + std::to_string(NowMs() - _startedMs) + " milliseconds with " +
                    std::to_string(_downloaded) + " bytes received");
    std::byte buffer[kFileChunk];
    for (size_t taken = 0; taken < budget;) {
        ssize_t n = ::read(_fileFd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("Couldn't read file " + _filePath + ": " + std::strerror(errno));
        }
        // The end is decided by an empty read, not by the size from fstat, so a file that changed
        // length meanwhile is still read to its actual end.
        if (n == 0) {
            _phase = Phase::Finished;
            CloseFile();
            SetProgress(1.0f);
            return true;
        }
        bool delivered = Deliver(std::span<const std::byte>(buffer, static_cast<size_t>(n)));
        // Must come before the test of `delivered`: Deliver also answers false when the sink
        // called Abort(), and that would be reported as a refusal.
        if (_abortPending) {
            FinishAborted();
            return true;
        }
        if (!delivered) return fail("the body receiver refused the data");
        taken += static_cast<size_t>(n);
    }
    SetProgress(std::max(0.0f, DownloadProgress()));
    return false;
}

void WebRequest::CloseFile() {
    if (_fileFd >= 0) ::close(_fileFd);
    // Resetting to -1 makes repeated calls harmless; ReleaseHandle and the destructor come through
    // here again, and the old number may by then belong to another file.
    _fileFd = -1;
}

void WebRequest::Abort() {
    if (_phase == Phase::Finished) return;
    auto& pump = detail::WebRequestPump::Instance();
    if (pump.Performing() || _blocking) {
        // inside a callback of this very transfer: curl ends it when the callback answers
        _abortPending = true;
        return;
    }
    auto self = std::static_pointer_cast<WebRequest>(shared_from_this());
    // The pump has to let go of the transfer first, because FinishAborted frees the handle. A
    // request still in Created was never handed over; it goes straight to Finished and can no
    // longer be sent.
    if (_phase == Phase::Running) pump.Stop(*this);
    FinishAborted();
    pump.CompleteLater(std::move(self));
}

void WebRequest::Dispose() {
    Abort();
    _body = {};
    if (!detail::WebRequestPump::Instance().Performing()) _sink = nullptr;
}

// Sets the outcome without raising completion, which is left to the caller. Body bytes already
// received stay in _body.
void WebRequest::FinishAborted() {
    _networkError = true;
    _httpError = false;
    _error = Describe("Request aborted");
    _phase = Phase::Finished;
    ReleaseHandle();
}

void WebRequest::Finish(int curlCode) {
    auto code = static_cast<CURLcode>(curlCode);
    // Reads the status and length while the handle still exists; the check for status 400 and
    // above depends on it.
    UpdateProgress();
    if (_abortPending) {
        FinishAborted();
        return;
    }
    // A refused chunk reaches this point as a curl write error, so _sinkRefused supplies the real
    // reason. A status such as 404 counts as an HTTP error only if the transfer itself ended well;
    // a 404 cut off midway is a network error.
    if (code != CURLE_OK) {
        _networkError = true;
        _error = Describe(_sinkRefused ? std::string("the body receiver refused the data")
                                       : detail::DescribeCurlFailure(code, _errorBuffer.c_str()));
    } else if (_responseCode >= 400) {
        _httpError = true;
        _error = Describe(_statusLine.empty() ? "HTTP " + std::to_string(_responseCode) : _statusLine);
    }
    _phase = Phase::Finished;
    ReleaseHandle();
}

void WebRequest::RaiseCompleted() { Complete(); }

void WebRequest::UpdateProgress() {
    // A local-file request has no handle, so its length and response code stay as they are.
    if (!_easy) return;
    auto* easy = static_cast<CURL*>(_easy);
    curl_off_t length = -1;
    if (detail::Curl().easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) _expectedLength = length;
    long status = 0;
    if (detail::Curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) _responseCode = status;
    SetProgress(std::max(0.0f, DownloadProgress()));
}

void WebRequest::ReleaseHandle() {
    CloseFile();
    // The easy handle goes before the header list, which it refers to until it is cleaned up.
    // Clearing both pointers lets the destructor call this again.
    if (_easy) detail::Curl().easy_cleanup(static_cast<CURL*>(_easy));
    if (_headerList) detail::Curl().slist_free_all(static_cast<curl_slist*>(_headerList));
    _easy = nullptr;
    _headerList = nullptr;
}

// Only the address is redacted; `what` is copied unchanged, so callers must not put a raw URL in
// it.
std::string WebRequest::Describe(std::string_view what) const {
    std::string text(what);
    text += " (";
    text += _method;
    text += ' ';
    text += detail::RedactUrl(_url);
    text += ')';
    return text;
}

size_t WebRequest::OnWrite(char* data, size_t size, size_t count, void* self) {
    auto& r = *static_cast<WebRequest*>(self);
    size_t n = size * count;
    if (r._abortPending) return CURL_WRITEFUNC_ERROR;
    auto chunk = std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), n);
    // Reserves once, ahead of the first kept bytes. An unknown length, or one above 64 MiB, leaves
    // the vector to grow as data arrives.
    if (!r._sink && r._body.empty()) {
        curl_off_t length = -1;
        detail::Curl().easy_getinfo(static_cast<CURL*>(r._easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0 && length <= kMaxReserve) r._body.reserve(static_cast<size_t>(length));
    }
    if (!r.Deliver(chunk)) return CURL_WRITEFUNC_ERROR;
    return n;
}

// _downloaded counts accepted chunks only. A refusal sets _sinkRefused, so that Finish can tell it
// from a curl failure.
bool WebRequest::Deliver(std::span<const std::byte> chunk) {
    if (_sink) {
        if (!_sink(chunk)) {
            _sinkRefused = true;
            return false;
        }
        // aborted from inside the sink: the chunk ends the transfer uncounted
        if (_abortPending) return false;
    } else {
        _body.insert(_body.end(), chunk.begin(), chunk.end());
    }
    _downloaded += chunk.size();
    return true;
}

int WebRequest::OnTransferInfo(void* self) {
    auto& r = *static_cast<WebRequest*>(self);
    if (!r._abortPending && r._keepGoing && !r._keepGoing(r._downloaded)) r._abortPending = true;
    // Any nonzero answer makes curl end the transfer; Finish then finds _abortPending and reports
    // an abort.
    return r._abortPending ? 1 : 0;
}

size_t WebRequest::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto& r = *static_cast<WebRequest*>(self);
    size_t n = size * count;
    // Answering fewer bytes than were offered makes curl fail the transfer.
    if (r._abortPending) return 0;
    std::string_view line = Trim(std::string_view(data, n));
    if (line.starts_with("HTTP/")) {
        // every response of a redirect chain or a 100-continue starts afresh
        r._statusLine = line;
        r._responseHeaders.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        r._responseHeaders.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return n;
}

}  // namespace Engine
