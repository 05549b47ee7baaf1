/*
 * Runs coroutines started on components. StartRoutine takes over the coroutine frame, puts a
 * record in the world's list and resumes it up to its first wait. Each awaitable then writes into
 * the current record what it waits for, and RunRoutines, given a stage, resumes the records that
 * are due. A stop marks the record and destroys the frame at once, or, for a routine that is
 * executing, when control returns to Resume. Records leave the list only in Sweep, so loops that
 * run routine code go by index and keep plain record pointers.
 */
#include "platform/engine/Routine.h"

#include <algorithm>
#include <string>

#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/engine/detail/World.h"

namespace Engine {

namespace detail {

RoutineRecord* CurrentRoutine() { return W().current; }

void Suspend(std::coroutine_handle<> h, WaitKind kind) {
    auto* r = W().current;
    assert(r && "a routine awaited outside the scheduler; start it with StartRoutine");
    if (!r) return;
    r->leaf = h;
    r->wait = kind;
    r->suspendedFrame = Time::frameCount();
    // Stamps rise by one per suspension and RunRoutines starts its pass at the counter plus one.
    // With the counter at 7 the pass starts at 8: waits stamped 7 or less may end, while a routine
    // that waits again during the pass gets 8 and is left for a later one.
    r->suspendSeq = ++W().suspendSeq;
}

namespace {
using Handle = std::coroutine_handle<Routine::promise_type>;

std::string OwnerName(const RoutineRecord& r) { return r.owner ? r.owner->gameObject().Name() : std::string("?"); }

// The handle is cleared before destroy() because destructors of the routine's locals may come back
// here; they then find no root and cannot free the frame twice. A nested routine is owned by its
// caller's frame and goes with it.
void DestroyFrame(RoutineRecord& r) {
    if (r.root) {
        auto root = r.root;
        r.root = {};
        root.destroy();
    }
    r.finished = true;
}

void Resume(RoutineRecord& r) {
    KeepAlive keep;  // the routine may destroy its owner and go on using it until its next wait
    auto* prev = W().current;
    W().current = &r;
    // While this is set, the stop functions only mark the record, since a frame must not be
    // destroyed while its body executes. The previous current record is kept because a body may
    // start another routine, which nests a second Resume.
    r.running = true;
    r.wait = WaitKind::None;
    r.predicate = nullptr;
    r.operation.reset();
    r.leaf.resume();
    r.running = false;
    W().current = prev;
    // The record holds an untyped handle, so the promise type is restored to read the error. Only
    // the root needs checking: a child's exception is rethrown in its caller by await_resume.
    auto root = Handle::from_address(r.root.address());
    if (root.done()) {
        if (auto err = root.promise().error) {
            std::string owner = OwnerName(r);
            try {
                std::rethrow_exception(err);
            } catch (const TracedError& e) {
                Debug::Write(LogType::Error, "Exception in routine on '" + owner + "': " + e.what(), e.StackTrace());
            } catch (const std::exception& e) {
                Debug::LogError("Exception in routine on '" + owner + "': " + e.what());
            } catch (...) {
                Debug::LogError("Exception in routine on '" + owner + "': unknown error");
            }
        }
        DestroyFrame(r);
    } else if (r.stopped) {
        // The body asked for its own stop, or caused it, and has now suspended, so its frame can
        // go.
        DestroyFrame(r);
    }
}

// A wait condition that throws can never hold: the routine is stopped and the failure logged.
bool ConditionHolds(const RoutineRecord& r) {
    bool holds = false;
    bool failed = true;
    Call("a routine's wait condition", [&] {
        holds = r.predicate();
        failed = false;
    });
    // RunRoutines sees the mark right after Due returns false and destroys the frame in the same
    // step.
    if (failed) const_cast<RoutineRecord&>(r).stopped = true;
    return holds;
}

// Fixed ticks and the end of frame serve only their own waits. The next-frame stage also serves
// timed, predicate and operation waits, and only those begun in an earlier frame: a zero-second
// wait begun in frame 10 ends in frame 11 at the earliest.
bool Due(const RoutineRecord& r, WaitKind stage, uint64_t seqAtStart) {
    if (r.finished || r.stopped || r.running || r.suspendSeq >= seqAtStart) return false;
    switch (stage) {
        case WaitKind::FixedTick: return r.wait == WaitKind::FixedTick;
        case WaitKind::EndOfFrame: return r.wait == WaitKind::EndOfFrame;
        case WaitKind::NextFrame: break;
        default: return false;
    }
    if (r.suspendedFrame >= Time::frameCount()) return false;
    switch (r.wait) {
        case WaitKind::NextFrame: return true;
        case WaitKind::Seconds: return Time::time() >= r.until;
        case WaitKind::RealSeconds: return Time::RealtimeSinceStartup() >= r.until;
        case WaitKind::Until: return r.predicate && ConditionHolds(r);
        case WaitKind::Operation: return !r.operation || r.operation->IsDone();
        default: return false;
    }
}

void Sweep() {
    auto& rs = W().routines;
    rs.erase(std::remove_if(rs.begin(), rs.end(), [](const auto& r) { return r->finished && !r->running; }), rs.end());
}
}  // namespace

void RunRoutines(WaitKind stage) {
    auto& rs = W().routines;
    uint64_t seqAtStart = W().suspendSeq + 1;
    // Routines started during the pass are appended beyond this count and not visited; they have
    // already run to their first wait.
    size_t n = rs.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineRecord* r = rs[i].get();
        if (Due(*r, stage, seqAtStart)) Resume(*r);
        else if (r->stopped && !r->running && !r->finished) DestroyFrame(*r);
    }
    // A pass begun from inside a routine must not shrink the list, as an outer pass may still be
    // indexing it.
    if (!W().current) Sweep();
}

// By index: destroying a frame runs its locals' destructors, which may start routines.
void StopRoutinesOf(Behaviour& owner) {
    auto& rs = W().routines;
    for (size_t i = 0; i < rs.size(); ++i) {
        RoutineRecord* r = rs[i].get();
        if (r->owner != &owner || r->finished) continue;
        r->owner = nullptr;
        r->stopped = true;
        if (!r->running) DestroyFrame(*r);
    }
}

// The size is read again at each step, so routines started by destructors are stopped too. One
// that is still executing is only marked and survives the sweep.
void ClearRoutines() {
    auto& rs = W().routines;
    for (size_t i = 0; i < rs.size(); ++i) {
        RoutineRecord* r = rs[i].get();
        r->stopped = true;
        if (!r->running) DestroyFrame(*r);
    }
    Sweep();
}

}  // namespace detail

void Seconds::await_suspend(std::coroutine_handle<> h) const {
    detail::Suspend(h, detail::WaitKind::Seconds);
    // The deadline is absolute and counts from the start of the frame: 0.5 seconds awaited at time
    // 2.0 ends in the first later frame whose time is 2.5 or more.
    if (auto* r = detail::CurrentRoutine()) r->until = Time::time() + seconds;
}

void RealSeconds::await_suspend(std::coroutine_handle<> h) const {
    detail::Suspend(h, detail::WaitKind::RealSeconds);
    if (auto* r = detail::CurrentRoutine()) r->until = Time::RealtimeSinceStartup() + seconds;
}

void Until::await_suspend(std::coroutine_handle<> h) const {
    detail::Suspend(h, detail::WaitKind::Until);
    if (auto* r = detail::CurrentRoutine()) r->predicate = predicate;
}

void OperationAwaiter::await_suspend(std::coroutine_handle<> h) const {
    detail::Suspend(h, detail::WaitKind::Operation);
    if (auto* r = detail::CurrentRoutine()) r->operation = op;
}

// A refused routine never executes any of its body; its frame is freed with the parameter.
RoutineHandle StartRoutine(Behaviour& owner, Routine routine) {
    if (!routine.Valid()) return {};
    // a component past its OnDestroy would never stop the routine, and it outlives its memory
    if (owner.IsDestroyed() || EngineAccess::IsRetired(owner) || owner.gameObject().IsBeingDestroyed() ||
        !owner.gameObject().activeInHierarchy()) {
        Debug::LogError("Routine couldn't be started because the game object '" + owner.gameObject().Name() +
                        "' is inactive or destroyed");
        return {};
    }
    auto& w = detail::W();
    auto rec = std::make_unique<detail::RoutineRecord>();
    rec->id = w.nextRoutineId++;
    rec->owner = &owner;
    rec->root = routine.Release();
    rec->leaf = rec->root;
    auto* r = rec.get();
    w.routines.push_back(std::move(rec));
    // Copied before the body runs, so the record need not be read afterwards.
    uint64_t id = r->id;
    detail::Resume(*r);
    return RoutineHandle{id};
}

// A routine that stops itself goes on until its next wait or its end. The handle of a finished
// routine matches nothing.
void StopRoutine(RoutineHandle handle) {
    auto& rs = detail::W().routines;
    for (size_t i = 0; i < rs.size(); ++i) {
        detail::RoutineRecord* r = rs[i].get();
        if (r->id != handle.id || r->finished) continue;
        r->stopped = true;
        r->owner = nullptr;
        if (!r->running) detail::DestroyFrame(*r);
    }
}

void StopAllRoutines(Behaviour& owner) { detail::StopRoutinesOf(owner); }

size_t RunningRoutineCount() {
    size_t n = 0;
    for (auto& r : detail::W().routines)
        if (!r->finished && !r->stopped) ++n;
    return n;
}

}  // namespace Engine
