#pragma once
// Resumable routines as C++20 coroutines. A routine is started on a component and stopped with
// it; awaiting another Routine runs it to completion inside the caller, and the caller resumes in
// the same frame the child ends (no extra frame per level).
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/engine/AsyncOperation.h"

namespace Engine {

class Behaviour;

namespace detail {
enum class WaitKind { None, NextFrame, EndOfFrame, FixedTick, Seconds, RealSeconds, Until, Operation };

// The scheduler's view of one started routine; awaitables fill in what it waits for.
struct RoutineRecord {
    uint64_t id = 0;
    Behaviour* owner = nullptr;  // cleared when the routine stops with its owner
    std::coroutine_handle<> root;
    std::coroutine_handle<> leaf;  // innermost suspended routine: what resumes next
    WaitKind wait = WaitKind::None;
    double until = 0;
    int64_t suspendedFrame = 0;
    uint64_t suspendSeq = 0;  // order of suspension: a wait never ends in the pass it began
    std::function<bool()> predicate;
    std::shared_ptr<AsyncOperation> operation;
    bool running = false;
    bool stopped = false;
    bool finished = false;
};

RoutineRecord* CurrentRoutine();
void Suspend(std::coroutine_handle<> h, WaitKind kind);
}  // namespace detail

class Routine {
public:
    struct promise_type {
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto next = h.promise().continuation;
                return next ? next : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Routine() = default;
    Routine(Routine&& o) noexcept : _h(std::exchange(o._h, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) { Reset(); _h = std::exchange(o._h, {}); }
        return *this;
    }
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(_h); }
    bool Done() const { return !_h || _h.done(); }

    // Nested: start the child now; the caller resumes when it ends, exceptions pass through.
    bool await_ready() const noexcept { return !_h || _h.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        _h.promise().continuation = caller;
        return _h;
    }
    void await_resume() {
        if (_h && _h.promise().error) std::rethrow_exception(_h.promise().error);
    }

    // The scheduler takes the frame over when the routine is started.
    std::coroutine_handle<promise_type> Release() { return std::exchange(_h, {}); }

private:
    explicit Routine(std::coroutine_handle<promise_type> h) : _h(h) {}
    void Reset() {
        if (_h) { _h.destroy(); _h = {}; }
    }
    std::coroutine_handle<promise_type> _h;
};

// Awaitables. Each suspends the routine that awaits it until the player loop's matching stage.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { detail::Suspend(h, detail::WaitKind::NextFrame); }
    void await_resume() const noexcept {}
};

struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { detail::Suspend(h, detail::WaitKind::EndOfFrame); }
    void await_resume() const noexcept {}
};

struct FixedTick {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { detail::Suspend(h, detail::WaitKind::FixedTick); }
    void await_resume() const noexcept {}
};

// Scaled engine time.
struct Seconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};

// Unscaled real time since start-up.
struct RealSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};

// Checked once now and then each frame with the next-frame routines.
struct Until {
    std::function<bool()> predicate;
    bool await_ready() const { return predicate(); }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};

struct OperationAwaiter {
    std::shared_ptr<AsyncOperation> op;
    bool await_ready() const noexcept { return !op || op->IsDone(); }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};

template <class T, class = std::enable_if_t<std::is_base_of_v<AsyncOperation, T>>>
OperationAwaiter operator co_await(const std::shared_ptr<T>& op) {
    return OperationAwaiter{op};
}

// Handle of a started routine, for StopRoutine.
struct RoutineHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

// Starts `routine` on `owner`: it runs now up to its first wait. Stopped with the owner.
RoutineHandle StartRoutine(Behaviour& owner, Routine routine);
void StopRoutine(RoutineHandle handle);
void StopAllRoutines(Behaviour& owner);
size_t RunningRoutineCount();

}  // namespace Engine
