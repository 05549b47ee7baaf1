#pragma once
// One HTTP (or file:///) request driven by the player loop: every transfer runs on one libcurl
// multi handle that a frame hook polls at EarlyUpdate, so nothing blocks the main thread and
// completion is always raised on a later frame, never inside SendWebRequest. Main thread only.
// A GET of a local file is read by the same frame hook without libcurl, with the same outcome
// (response code 0, progress against the file's size, sink, abort, time-out), so a run that only
// reads its package never loads the library.
//
//   auto req = WebRequest::Get(url);
//   req->SetTimeout(5);
//   co_await req->SendWebRequest();
//   if (req->IsNetworkError() || req->IsHttpError()) Debug::LogError(req->Error());
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine/AsyncOperation.h"

namespace Engine {

namespace detail {
class WebRequestPump;
}

class WebRequest final : public AsyncOperation {
    struct Token {};

public:
    // Form fields in the order they are sent.
    using FormFields = std::vector<std::pair<std::string, std::string>>;
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Receives the body as it arrives instead of keeping it; answering false aborts the transfer
    // with a network error. Runs on the main thread inside the frame hook.
    using BodySink = std::function<bool(std::span<const std::byte> chunk)>;

    enum class Kind {
        Default,      // body kept as bytes and text
        AssetBundle,  // body kept as bytes for opening a bundle from memory
    };

    static std::shared_ptr<WebRequest> Get(std::string url);
    // application/x-www-form-urlencoded (UTF-8) of `fields`; an empty list posts an empty body.
    static std::shared_ptr<WebRequest> Post(std::string url, const FormFields& fields);
    static std::shared_ptr<WebRequest> Post(std::string url, std::string body, std::string contentType);
    static std::shared_ptr<WebRequest> GetAssetBundle(std::string url);

    // The form encoding Post(url, fields) sends: "a=1&b=x+y", bytes outside [A-Za-z0-9*-._] as %XX.
    static std::string EncodeForm(const FormFields& fields);

    WebRequest(Token, std::string method, std::string url, Kind kind);
    ~WebRequest() override;
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Settings; they take effect at SendWebRequest.
    // Whole-transfer time-out in seconds; 0 means none. Hitting it is a network error.
    void SetTimeout(int seconds) { _timeoutSeconds = seconds < 0 ? 0 : seconds; }
    int Timeout() const { return _timeoutSeconds; }
    // Throws std::invalid_argument for a name that is not a header token or a value holding
    // CR, LF or NUL. Setting a name again replaces its value.
    void SetRequestHeader(std::string_view name, std::string_view value);
    std::string GetRequestHeader(std::string_view name) const;  // empty when not set
    const Headers& RequestHeaders() const { return _requestHeaders; }
    void SetBodySink(BodySink sink) { _sink = std::move(sink); }

    // Starts the transfer and answers this request, to be awaited. Calling it again does nothing.
    std::shared_ptr<WebRequest> SendWebRequest();
    // The one blocking path, for loads a caller must finish before it returns: performs the
    // transfer on the calling thread and is done (Completed raised) when it returns.
    // `keepGoing` is asked about once a second and whenever bytes arrive; false aborts.
    using KeepGoing = std::function<bool(uint64_t downloadedBytes)>;
    void SendBlocking(KeepGoing keepGoing = {});
    // Ends the transfer now as a network error ("Request aborted"); completion follows on the
    // next frame. Does nothing once the outcome is known.
    void Abort();
    // Aborts when running and frees the body.
    void Dispose();

    const std::string& Url() const { return _url; }
    const std::string& Method() const { return _method; }
    Kind GetKind() const { return _kind; }
    bool IsSent() const { return _phase != Phase::Created; }

    // Outcome; meaningful once IsDone().
    bool IsHttpError() const { return _httpError; }        // a response with status >= 400
    bool IsNetworkError() const { return _networkError; }  // no usable response: connect, resolve, time-out, abort
    // What failed and on which address (query and credentials left out); empty on success.
    // HTTP errors read "HTTP/1.1 404 Not Found (GET http://host/path)".
    const std::string& Error() const { return _error; }
    long ResponseCode() const { return _responseCode; }  // 0 for file:/// and before any response
    // -1 before sending; received / announced length while running (0 when the length is
    // unknown); 1 once done.
    float DownloadProgress() const;
    uint64_t DownloadedBytes() const { return _downloaded; }
    std::string GetResponseHeader(std::string_view name) const;  // case-insensitive; empty when absent
    const Headers& ResponseHeaders() const { return _responseHeaders; }

    // The body kept so far (empty when a sink took it).
    std::span<const std::byte> Bytes() const { return _body; }
    std::string Text() const;
    // Moves the body out, leaving it empty: how a bundle is opened from memory without a copy.
    std::vector<std::byte> TakeBytes() { return std::exchange(_body, {}); }

private:
    friend class detail::WebRequestPump;
    enum class Phase { Created, Running, Finished };  // Finished: outcome known, IsDone() may follow

    void Begin();
    // Local-file GETs: whether this request is one; opening it (false with the error set);
    // one read step of at most `budget` bytes (true once the outcome is known).
    bool IsLocalFileGet();
    bool OpenFile();
    bool ReadFileStep(size_t budget);
    void CloseFile();
    // The body (or sink) takes `chunk`; false refuses it, ending the transfer.
    bool Deliver(std::span<const std::byte> chunk);
    // Pump side.
    void Finish(int curlCode);
    void FinishAborted();
    void RaiseCompleted();
    void UpdateProgress();
    void ReleaseHandle();
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static int OnTransferInfo(void* self);
    std::string Describe(std::string_view what) const;

    std::string _method;
    std::string _url;
    Kind _kind;
    int _timeoutSeconds = 0;
    Headers _requestHeaders;
    std::string _uploadBody;
    bool _hasUpload = false;
    BodySink _sink;

    Phase _phase = Phase::Created;
    void* _easy = nullptr;        // CURL*, owned; present from SendWebRequest until the outcome
    void* _headerList = nullptr;  // curl_slist*, owned with _easy
    int _fileFd = -1;             // local-file GET: owned from SendWebRequest until the outcome
    std::string _filePath;
    int64_t _startedMs = 0;       // local-file GET: when it started, for the time-out
    std::string _errorBuffer;     // CURL_ERROR_SIZE bytes curl writes its message into
    bool _sinkRefused = false;
    bool _abortPending = false;  // Abort() called from inside a transfer callback
    bool _blocking = false;      // inside SendBlocking's transfer
    KeepGoing _keepGoing;

    std::vector<std::byte> _body;
    uint64_t _downloaded = 0;
    int64_t _expectedLength = -1;
    long _responseCode = 0;
    std::string _statusLine;
    Headers _responseHeaders;
    bool _httpError = false;
    bool _networkError = false;
    std::string _error;
};

}  // namespace Engine
