/*
 * Holds the installed faults behind one mutex, so add, clear, onRequest and list may run on
 * different threads; list reports each fault's JSON with the requests it has seen.
 */
#include "Faults.h"

namespace sim {

void Faults::add(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back({std::move(fault), 0});
}

void Faults::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<Fault> Faults::onRequest(Operation op) {
    std::lock_guard lock(mutex_);
    std::optional<Fault> hit;
    // Every matching fault counts the request, even after an earlier fault has already hit.
    for (Installed& f : faults_) {
        if (f.fault.op && *f.fault.op != op)
            continue;
        const int n = ++f.seen;
        // With nth 3 and count 2, requests 3 and 4 are covered; a count of 0 covers every request
        // from nth on.
        const bool covered =
            n >= f.fault.nth && (f.fault.count == 0 || n < f.fault.nth + f.fault.count);
        if (covered && !hit)
            hit = f.fault;
    }
    return hit;
}

QJsonArray Faults::list() const {
    std::lock_guard lock(mutex_);
    QJsonArray out;
    for (const Installed& f : faults_) {
        QJsonObject o = faultToJson(f.fault);
        o["seen"] = f.seen;
        out.append(o);
    }
    return out;
}

} // namespace sim
