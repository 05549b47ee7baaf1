/*
 * Gives each object a unique id, counted from 1, and a shared cell whose target is cleared on
 * destruction so that Refs read null.
 */
#include "platform/engine/Object.h"

#include <atomic>

namespace Engine {

namespace {
std::atomic<uint64_t> g_nextId{1};
}

Object::Object() : Object(std::string()) {}

Object::Object(std::string name)
    : _id(g_nextId.fetch_add(1, std::memory_order_relaxed)),
      _name(std::move(name)),
      _cell(std::make_shared<detail::RefCell>()) {
    _cell->target = this;
}

Object::~Object() { MarkDestroyed(); }

void Object::MarkDestroyed() {
    _destroyed = true;
    if (_cell) _cell->target = nullptr;
}

}  // namespace Engine
