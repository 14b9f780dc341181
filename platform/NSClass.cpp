// SPDX-License-Identifier: MIT
#include "platform/NSClass.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

struct Registry {
    std::mutex mutex;
    // Per name, the registrations in order; the last is the one found.
    std::map<std::string, std::vector<std::unique_ptr<NSClass>>, std::less<>> classes;
    std::set<std::string, std::less<>> hidden;
};

// Reached from static initialisers of other libraries, so built on first use and kept to the
// end of the process (their static destructors unregister after ours may have run).
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

} // namespace

const NSClass* NSClassFromString(std::string_view name) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (reg.hidden.find(name) != reg.hidden.end())
        return nullptr;
    auto found = reg.classes.find(name);
    if (found == reg.classes.end() || found->second.empty())
        return nullptr;
    return found->second.back().get();
}

NSClassRegistration::NSClassRegistration(NSClass cls) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto entry = std::make_unique<NSClass>(std::move(cls));
    registered_ = entry.get();
    reg.classes[entry->name].push_back(std::move(entry));
}

NSClassRegistration::~NSClassRegistration() {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.classes.find(registered_->name);
    if (found == reg.classes.end())
        return;
    auto& entries = found->second;
    std::erase_if(entries, [this](const auto& entry) { return entry.get() == registered_; });
    if (entries.empty())
        reg.classes.erase(found);
}

void NSClassSetHidden(std::string_view name, bool hidden) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (hidden)
        reg.hidden.emplace(name);
    else if (auto found = reg.hidden.find(name); found != reg.hidden.end())
        reg.hidden.erase(found);
}
