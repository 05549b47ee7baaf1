/*
 * Downloads http and https bodies into files on one background thread that drives a curl multi
 * handle. Start queues a transfer with the pump; its loop prepares the curl handle, the callbacks
 * write and hash the body into a temporary file, and End checks size and digest before renaming
 * that file into place. Finish then publishes the outcome and hands the end callback to
 * MainThreadQueue. Cancelling sets a flag and wakes the loop, which does the actual ending. The
 * queue and the active count are shared under the pump's mutex, while progress is stored in the
 * transfer itself.
 */
#include "platform/net/StreamTransfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/engine/Ascii.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/net/detail/Curl.h"

namespace Engine {

namespace {

// Writes lower-case digits, two per byte (0x0A gives "0a"); HexPrefixMatches relies on that case.
std::string Hex(const unsigned char* bytes, unsigned length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

// `expected` may be just the first digits of a digest, in either case. An empty one never matches,
// so End tests for it before calling.
bool HexPrefixMatches(std::string_view digest, std::string_view expected) {
    if (expected.empty() || expected.size() > digest.size()) return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        char e = expected[i];
        if (e >= 'A' && e <= 'F') e = static_cast<char>(e - 'A' + 'a');
        if (digest[i] != e) return false;
    }
    return true;
}

class Sha256 {
public:
    Sha256() : _ctx(EVP_MD_CTX_new()) { Reset(); }
    ~Sha256() { EVP_MD_CTX_free(_ctx); }
    // The object owns its context; a copy would free the same one twice.
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Reset() { EVP_DigestInit_ex(_ctx, EVP_sha256(), nullptr); }
    void Update(const void* data, size_t size) { EVP_DigestUpdate(_ctx, data, size); }
    // Ends the digest: Reset must come before any further Update.
    std::string Final() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(_ctx, digest, &length);
        return Hex(digest, length);
    }

private:
    EVP_MD_CTX* _ctx;
};

// Feeds up to `maxBytes` bytes of an open file into `hash`; answers the count read or a failure.
Result<int64_t> HashInto(int fd, Sha256& hash, int64_t maxBytes, const std::string& path) {
    std::vector<unsigned char> block(64 * 1024);
    int64_t total = 0;
    // A negative maxBytes means up to the end of the file.
    while (maxBytes < 0 || total < maxBytes) {
        size_t want = block.size();
        // For 100000 bytes, full reads take 65536 and then 34464, so nothing past the limit is
        // hashed.
        if (maxBytes >= 0) want = static_cast<size_t>(std::min<int64_t>(maxBytes - total, static_cast<int64_t>(want)));
        ssize_t got = ::read(fd, block.data(), want);
        if (got < 0) {
            // A signal interrupted the read before it got any data, so it is simply tried again.
            if (errno == EINTR) continue;
            return Fail("cannot read '" + path + "': " + std::strerror(errno));
        }
        // A file shorter than maxBytes is no error here; the caller can see it from the returned
        // count.
        if (got == 0) break;
        hash.Update(block.data(), static_cast<size_t>(got));
        total += got;
    }
    return total;
}

}  // namespace

Result<std::string> Sha256OfFile(const std::string& path, int64_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail("cannot open '" + path + "': " + std::strerror(errno));
    Sha256 hash;
    // The result is examined after the close, so a failed read does not leak the descriptor.
    auto read = HashInto(fd, hash, maxBytes, path);
    ::close(fd);
    if (!read) return Fail(read.Error());
    return hash.Final();
}

// The transfer thread: one curl multi handle, woken by curl_multi_wakeup when work arrives.
class StreamTransferPump {
public:
    static StreamTransferPump& Instance() {
        static StreamTransferPump pump;
        return pump;
    }
    ~StreamTransferPump() {
        // Set before Stop, so that Publish drops the callbacks of the transfers being cancelled
        // instead of posting them while the program exits.
        _exiting = true;
        Stop();
    }

    void Add(std::shared_ptr<StreamTransfer> transfer) {
        std::lock_guard lock(_mutex);
        // The thread starts with the first transfer, and again with the first one after a Stop.
        // Begin may throw, so it runs before anything is queued or counted.
        if (!_thread.joinable()) Begin();
        _incoming.push_back(std::move(transfer));
        ++_active;
        // A wakeup sent while the thread is not polling makes its next poll return at once, so a
        // transfer queued just after the loop took its batch does not wait out the poll.
        detail::Curl().multi_wakeup(_multi);
    }
    void Wake() {
        std::lock_guard lock(_mutex);
        // There is no handle before the first Add or after a Stop.
        if (_multi) detail::Curl().multi_wakeup(_multi);
    }
    size_t Active() {
        std::lock_guard lock(_mutex);
        return _active;
    }
    void Stop() {
        {
            std::lock_guard lock(_mutex);
            if (!_thread.joinable()) return;
            _stopping = true;
            detail::Curl().multi_wakeup(_multi);
        }
        // Joined without the lock, because the loop and Finish take the same mutex and would
        // otherwise never get to the end. The multi handle is freed after the join, as the thread
        // uses it until then.
        _thread.join();
        std::lock_guard lock(_mutex);
        detail::Curl().multi_cleanup(_multi);
        _multi = nullptr;
        // Cleared so that a thread started by a later Add does not quit on its first pass.
        _stopping = false;
    }
    bool Exiting() const { return _exiting; }

private:
    // What the transfer thread keeps per running transfer.
    struct Running {
        std::shared_ptr<StreamTransfer> transfer;
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        // curl keeps a pointer to this buffer and to the whole object, so a Running must stay at
        // one address until its easy handle is cleaned up.
        char errorBuffer[CURL_ERROR_SIZE] = {};
        std::string temp;
        std::string url;  // redacted, for messages
        int fd = -1;
        Sha256 hash;
        int64_t offset = 0;   // bytes of a leftover temporary file being continued
        int64_t written = 0;  // bytes of this answer's body in the file
        // Set when Open begins, even if it then fails, so the answer is judged once per attempt.
        bool opened = false;
        bool dropTemp = false;  // the temporary file is known bad: never resume it
        bool sentRange = false; // this attempt continues a leftover with a Range request
        std::string failure;    // our own verdict, decided inside a callback
        // Value of the latest answer's Content-Range header, empty when it had none.
        std::string contentRange;
    };

    StreamTransferPump() { detail::EnsureCurlGlobal(); }

    void Begin() {
        _multi = detail::Curl().multi_init();
        if (!_multi) throw std::runtime_error("libcurl could not create the transfer multi handle");
        // 0 sets no limit on connections to one host.
        detail::Curl().multi_setopt(_multi, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
        _thread = std::thread([this] { Loop(); });
    }

    // One pass takes the queued transfers, ends cancelled ones, lets curl work, collects finished
    // ones and then waits.
    void Loop() {
        std::map<CURL*, std::unique_ptr<Running>> running;
        for (;;) {
            std::deque<std::shared_ptr<StreamTransfer>> incoming;
            bool stopping;
            {
                // The queue is swapped out under a short lock. Hashing a leftover in Prepare can
                // take long, and Finish locks the mutex itself.
                std::lock_guard lock(_mutex);
                incoming.swap(_incoming);
                stopping = _stopping;
            }
            for (auto& t : incoming) {
                // Ended before any file or curl handle is touched, so a leftover temporary file
                // stays where it is.
                if (stopping || t->_cancelRequested.load()) {
                    Finish(*t, StreamTransfer::Outcome::Cancelled, "transfer cancelled: " + detail::RedactUrl(t->_options.url));
                    continue;
                }
                auto r = Prepare(std::move(t));
                // Null means Prepare has already finished the transfer as failed. The easy handle
                // is the key because curl reports completion by it.
                if (r) running.emplace(r->easy, std::move(r));
            }
            if (stopping) {
                // Queued transfers were cancelled above and the running ones are cancelled here,
                // so all those taken by this thread get an outcome before it ends.
                for (auto& [easy, r] : running) End(*r, CURLE_ABORTED_BY_CALLBACK, true);
                running.clear();
                return;
            }
            for (auto it = running.begin(); it != running.end();) {
                if (it->second->transfer->_cancelRequested.load()) {
                    End(*it->second, CURLE_ABORTED_BY_CALLBACK, true);
                    it = running.erase(it);
                } else {
                    ++it;
                }
            }
            int stillRunning = 0;
            detail::Curl().multi_perform(_multi, &stillRunning);
            int left = 0;
            while (CURLMsg* msg = detail::Curl().multi_info_read(_multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto it = running.find(msg->easy_handle);
                if (it == running.end()) continue;
                // The result is passed by value: the message does not survive the removal of its
                // handle, which End does first.
                End(*it->second, msg->data.result, false);
                running.erase(it);
            }
            for (auto& [easy, r] : running) r->transfer->_lastThread.store(std::this_thread::get_id());
            // Waits for socket activity, a wakeup or 200 ms, whichever comes first.
            detail::Curl().multi_poll(_multi, nullptr, 0, 200, nullptr);
        }
    }

    void Finish(StreamTransfer& t, StreamTransfer::Outcome outcome, std::string error) {
        t._lastThread.store(std::this_thread::get_id());
        // Published before the count drops, so a transfer is not yet missing from ActiveCount
        // while its outcome is still unset.
        t.Publish(outcome, std::move(error));
        std::lock_guard lock(_mutex);
        --_active;
    }

    // Returns null after finishing the transfer itself; otherwise the handle is already added to
    // the multi handle and End must be called for it.
    std::unique_ptr<Running> Prepare(std::shared_ptr<StreamTransfer> t) {
        auto r = std::make_unique<Running>();
        r->transfer = t;
        const auto& o = t->_options;
        r->temp = StreamTransfer::TempPathFor(o.path);
        r->url = detail::RedactUrl(o.url);
        t->_lastThread.store(std::this_thread::get_id());
        // A first value for the length, negative when unknown; Open replaces it with what the
        // server announces.
        t->_length.store(o.expectedSize);

        // A leftover temporary file from an earlier attempt or run: hash what it holds so the
        // digest covers the whole file, then ask for the rest only.
        std::error_code ec;
        auto leftover = std::filesystem::file_size(r->temp, ec);
        if (!ec) {
            auto size = static_cast<int64_t>(leftover);
            // With 1000 bytes expected, a leftover of 600 can be continued. One of 1000 or more
            // cannot, since no rest remains to be asked for, and is removed below.
            bool usable = o.resume && size > 0 && (o.expectedSize < 0 || size < o.expectedSize);
            if (usable) {
                int fd = ::open(r->temp.c_str(), O_RDONLY | O_CLOEXEC);
                auto read = fd >= 0 ? HashInto(fd, r->hash, size, r->temp) : Result<int64_t>(Fail("cannot open"));
                if (fd >= 0) ::close(fd);
                // A smaller count means the file shrank meanwhile; the partly fed hash must then
                // start afresh.
                if (read && *read == size) {
                    r->offset = size;
                    t->_received.store(size);
                } else {
                    r->hash.Reset();
                }
            }
            if (r->offset == 0) std::filesystem::remove(r->temp, ec);
        }

        CURL* easy = detail::Curl().easy_init();
        if (!easy) {
            Finish(*t, StreamTransfer::Outcome::Failed, "libcurl could not create a transfer for " + r->url);
            return nullptr;
        }
        r->easy = easy;
        detail::ApplyCommonOptions(easy);
        // Makes curl refuse other schemes, such as "file:".
        detail::Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        detail::Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, o.followRedirects ? 1L : 0L);
        detail::Curl().easy_setopt(easy, CURLOPT_URL, o.url.c_str());
        detail::Curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, r->errorBuffer);
        detail::Curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnWrite);
        // The raw pointer stays valid when the unique_ptr moves into the loop's map, since the
        // object itself does not move.
        detail::Curl().easy_setopt(easy, CURLOPT_WRITEDATA, r.get());
        detail::Curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
        detail::Curl().easy_setopt(easy, CURLOPT_HEADERDATA, r.get());
        detail::Curl().easy_setopt(easy, CURLOPT_PRIVATE, r.get());
        // Larger reads than curl's 16 KiB default: fewer callbacks and writes for large bodies.
        detail::Curl().easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
        if (o.stallSeconds > 0) {
            // curl gives up when the speed stays below one byte per second for stallSeconds, so a
            // slow but moving transfer is not cut off.
            detail::Curl().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
            detail::Curl().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.stallSeconds));
        }
        if (o.connectSeconds > 0) detail::Curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(o.connectSeconds));
        if (r->offset > 0) {
            // Offsets count from zero, so after 600 bytes "600-" asks for the 601st byte onwards.
            std::string range = std::to_string(r->offset) + "-";
            detail::Curl().easy_setopt(easy, CURLOPT_RANGE, range.c_str());  // curl copies the text
            t->_resumed = true;
            r->sentRange = true;
        }
        if (CURLMcode rc = detail::Curl().multi_add_handle(_multi, easy); rc != CURLM_OK) {
            // End will not run for this transfer, so the handle is freed here.
            detail::Curl().easy_cleanup(easy);
            Finish(*t, StreamTransfer::Outcome::Failed,
                   std::string("libcurl refused the transfer of ") + r->url + ": " + detail::Curl().multi_strerror(rc));
            return nullptr;
        }
        t->_stage.store(static_cast<int>(StreamTransfer::Stage::Sent));
        return r;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* r = static_cast<Running*>(self);
        size_t n = size * count;
        std::string_view line(data, n);
        // A status line begins a new answer, for example after a redirect, and the previous
        // answer's range must not be applied to it.
        if (line.starts_with("HTTP/")) r->contentRange.clear();
        constexpr std::string_view kRange = "content-range:";
        if (line.size() > kRange.size() && Ascii::StartsWithIgnoreCase(line, kRange))
            r->contentRange = std::string(line.substr(kRange.size()));
        if (line == "\r\n" || line == "\n") {
            // The stage is only raised here, so the head of a later answer does not set it back.
            int stage = r->transfer->_stage.load();
            if (stage < static_cast<int>(StreamTransfer::Stage::Headers))
                r->transfer->_stage.store(static_cast<int>(StreamTransfer::Stage::Headers));
        }
        return n;
    }

    // Decides from the answer's head whether and where the body goes. False: r->failure says why.
    static bool Open(Running& r) {
        r.opened = true;
        auto& t = *r.transfer;
        const auto& o = t._options;
        long code = 0;
        detail::Curl().easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &code);
        t._status = code;
        t._stage.store(static_cast<int>(StreamTransfer::Stage::Opening));
        // The body of an error answer must not reach the file, so the check comes before anything
        // is opened.
        if (code < 200 || code > 299) {
            r.failure = "HTTP status " + std::to_string(code) + " from " + r.url;
            return false;
        }
        bool append = false;
        if (r.offset > 0) {
            // Only a 206 whose range starts where our file ends may be appended.
            auto start = r.contentRange.find_first_of("0123456789");
            int64_t from = -1;
            // From " bytes 600-999/1000" this reads 600, as strtoll stops at the dash.
            if (code == 206 && start != std::string::npos) from = std::strtoll(r.contentRange.c_str() + start, nullptr, 10);
            if (code == 206 && from == r.offset) {
                append = true;
            } else if (code == 206) {
                r.failure = "range answer '" + r.contentRange + "' does not continue at byte " + std::to_string(r.offset) +
                            " for " + r.url;
                r.dropTemp = true;
                return false;
            } else {
                // The server sent the whole body instead of the rest. Offset, digest and progress
                // go back to zero, and the open below truncates the leftover.
                r.offset = 0;
                r.hash.Reset();
                t._received.store(0);
                t._resumed = false;
            }
        }
        curl_off_t announced = -1;
        detail::Curl().easy_getinfo(r.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced >= 0) {
            // The announced length of a range answer covers the rest alone: 600 on disk plus 400
            // announced makes 1000. A negative value means the server gave no length.
            int64_t whole = r.offset + static_cast<int64_t>(announced);
            t._length.store(whole);
            if (o.expectedSize >= 0 && whole != o.expectedSize) {
                r.failure = "answer announces " + std::to_string(whole) + " bytes, the entry says " +
                            std::to_string(o.expectedSize) + ": " + r.url;
                return false;
            }
        }
        std::error_code ec;
        auto folder = std::filesystem::path(r.temp).parent_path();
        // A bare file name has no parent folder to create.
        if (!folder.empty()) {
            std::filesystem::create_directories(folder, ec);
            if (ec) {
                r.failure = "cannot create folder '" + folder.string() + "': " + ec.message();
                return false;
            }
        }
        // Appending keeps the bytes already hashed in Prepare; any other attempt starts with an
        // empty file.
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
        r.fd = ::open(r.temp.c_str(), flags, 0644);
        if (r.fd < 0) {
            r.failure = "cannot create '" + r.temp + "': " + std::strerror(errno);
            return false;
        }
        t._stage.store(static_cast<int>(StreamTransfer::Stage::Copying));
        return true;
    }

    // Returning anything but `n` makes curl abort with a write error; r->failure holds the real
    // reason, which End prefers over curl's code.
    static size_t OnWrite(char* data, size_t size, size_t count, void* self) {
        auto* r = static_cast<Running*>(self);
        size_t n = size * count;
        // Opening waits for the first body bytes, when the status and headers it decides from are
        // known.
        if (!r->opened && !Open(*r)) return 0;
        if (r->fd < 0) return 0;
        auto& t = *r->transfer;
        int64_t expected = t._options.expectedSize;
        int64_t have = r->offset + r->written;
        // Checked before writing, so the file never grows past the expected size: with 990 of 1000
        // bytes there, a block of 16 is refused.
        if (expected >= 0 && have + static_cast<int64_t>(n) > expected) {
            r->failure = "body longer than the entry's " + std::to_string(expected) + " bytes: " + r->url;
            r->dropTemp = true;
            return 0;
        }
        size_t done = 0;
        // write may take fewer bytes than asked for, so it is repeated until the block is out.
        while (done < n) {
            ssize_t w = ::write(r->fd, data + done, n - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                r->failure = "cannot write '" + r->temp + "': " + std::strerror(errno);
                r->dropTemp = true;
                return 0;
            }
            done += static_cast<size_t>(w);
        }
        // Hashed after the whole block was written, so digest and file cover the same bytes.
        r->hash.Update(data, n);
        r->written += static_cast<int64_t>(n);
        // Stored after the write, so a reader that loads the count with acquire order can rely on
        // that many bytes being in the file.
        t._received.store(r->offset + r->written, std::memory_order_release);
        return n;
    }

    // Ends a transfer that Prepare started, whether complete, failed or cancelled. The easy handle
    // is freed late because Open may still query it.
    void End(Running& r, CURLcode code, bool cancelled) {
        auto& t = *r.transfer;
        detail::Curl().multi_remove_handle(_multi, r.easy);
        // An empty body never calls OnWrite, so the answer is judged and the empty file created
        // here.
        if (!cancelled && code == CURLE_OK && !r.opened && !Open(r) && r.failure.empty())
            r.failure = "cannot open the body of " + r.url;
        t._stage.store(static_cast<int>(StreamTransfer::Stage::Closing));
        if (r.fd >= 0) {
            // Closing comes before the rename, and its failure counts, because a delayed write
            // error can show up at this point.
            if (::close(r.fd) != 0 && r.failure.empty())
                r.failure = "cannot close '" + r.temp + "': " + std::strerror(errno);
            r.fd = -1;
        }
        auto outcome = StreamTransfer::Outcome::Failed;
        std::string error;
        // The order matters: a verdict of our own also makes curl report a write error, so it has
        // to be looked at before the curl code.
        if (cancelled) {
            outcome = StreamTransfer::Outcome::Cancelled;
            error = "transfer cancelled: " + r.url;
        } else if (!r.failure.empty()) {
            error = r.failure;
        } else if (code != CURLE_OK) {
            error = detail::DescribeCurlFailure(code, r.errorBuffer) + " (GET " + r.url + ")";
        } else {
            int64_t have = r.offset + r.written;
            int64_t expected = t._options.expectedSize;
            std::string digest = r.hash.Final();
            t._sha256 = digest;
            // Catches a body that ended early without curl noticing, which is possible when no
            // length was announced.
            if (expected >= 0 && have != expected) {
                error = "body ended after " + std::to_string(have) + " of " + std::to_string(expected) + " bytes: " + r.url;
            } else if (!t._options.expectedSha256.empty() && !HexPrefixMatches(digest, t._options.expectedSha256)) {
                // Shows as many digits as were expected but at least 32: an expected prefix of 8
                // digits is set against 32 received ones.
                error = "hash mismatch for '" + t._options.path + "': expected " + t._options.expectedSha256 +
                        ", received " + digest.substr(0, std::max<size_t>(32, t._options.expectedSha256.size()));
                t._hashMismatch = true;
                r.dropTemp = true;
            } else {
                // The temporary name comes from `path` even when the finished file goes to
                // placePath. The rename replaces a file already there and fails across file
                // systems.
                const std::string& place = t._options.placePath.empty() ? t._options.path : t._options.placePath;
                std::error_code ec;
                std::filesystem::rename(r.temp, place, ec);
                if (ec) {
                    error = "cannot rename '" + r.temp + "' to '" + place + "': " + ec.message();
                    r.dropTemp = true;
                } else {
                    outcome = StreamTransfer::Outcome::Done;
                }
            }
        }
        // A resumed attempt that failed in any way (a 200 carrying only the rest, a short or wrong
        // body) drops the leftover: resuming it again would fail the same way in every later run.
        if (outcome == StreamTransfer::Outcome::Failed && r.sentRange) r.dropTemp = true;
        // With resume on, the leftover survives a cancelled transfer, or a failed first attempt
        // whose bytes are not known to be bad; a later transfer to the same path can continue it.
        if (outcome != StreamTransfer::Outcome::Done && (r.dropTemp || !t._options.resume)) {
            std::error_code ec;
            std::filesystem::remove(r.temp, ec);
        }
        if (r.headers) detail::Curl().slist_free_all(r.headers);
        detail::Curl().easy_cleanup(r.easy);
        r.easy = nullptr;
        // Comes last, because once the outcome is published the caller may use the file or start
        // over; by then it is renamed or removed.
        Finish(t, outcome, std::move(error));
    }

    std::mutex _mutex;  // guards _incoming, _active, _stopping and the multi handle's life
    std::deque<std::shared_ptr<StreamTransfer>> _incoming;
    size_t _active = 0;
    bool _stopping = false;
    bool _exiting = false;
    // Null while no transfer thread exists.
    CURLM* _multi = nullptr;
    std::thread _thread;
};

StreamTransfer::StreamTransfer(Token, Options options, std::function<void()> onEnd)
    : _options(std::move(options)), _onEnd(std::move(onEnd)) {}

StreamTransfer::~StreamTransfer() = default;

std::shared_ptr<StreamTransfer> StreamTransfer::Start(Options options, std::function<void()> onEnd) {
    // The pump shares ownership, so the transfer runs on even if the caller drops the returned
    // pointer.
    auto t = std::make_shared<StreamTransfer>(Token{}, std::move(options), std::move(onEnd));
    StreamTransferPump::Instance().Add(t);
    return t;
}

// The name depends on nothing but the path, which is how a later run finds the leftover.
std::string StreamTransfer::TempPathFor(std::string_view path) { return std::string(path) + ".part"; }

size_t StreamTransfer::ActiveCount() { return StreamTransferPump::Instance().Active(); }

// Cancels what is queued or running and blocks until the thread has ended.
void StreamTransfer::Shutdown() { StreamTransferPump::Instance().Stop(); }

// Merely a request: the outcome is set later on the transfer thread, and a transfer that completes
// first still ends as done.
void StreamTransfer::Cancel() {
    if (Finished()) return;
    // Set before the wakeup, so the woken loop sees it.
    _cancelRequested.store(true);
    StreamTransferPump::Instance().Wake();
}

void StreamTransfer::Publish(Outcome outcome, std::string error) {
    _error = std::move(error);
    // The release store comes after the error text, and after the digest set in End, so whoever
    // reads the outcome with acquire order sees both complete.
    _outcome.store(static_cast<int>(outcome), std::memory_order_release);
    if (_onEnd && !StreamTransferPump::Instance().Exiting()) MainThreadQueue::Post(std::move(_onEnd));
    // Frees whatever the callback holds, also when it was not posted.
    _onEnd = nullptr;
}

}  // namespace Engine
