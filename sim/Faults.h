#pragma once

#include "Config.h"

#include <QJsonArray>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

// Installed faults, each counting the requests of its operation from the moment
// it was installed; the first fault that covers a request decides its fate.
class Faults {
public:
    void add(Fault fault);
    void clear();
    std::optional<Fault> onRequest(Operation op);
    QJsonArray list() const;

private:
    struct Installed {
        Fault fault;
        int seen = 0;
    };
    mutable std::mutex mutex_;
    std::vector<Installed> faults_;
};

} // namespace sim
