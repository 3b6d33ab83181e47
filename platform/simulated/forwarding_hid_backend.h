#pragma once

#include "late_handing_hid_backend.h"
#include "simulated_hid_backend.h"

#include <memory>
#include <utility>

namespace zelvo {

// Hands every call on to a simulation it owns. The benchmark and the window tests derive from it to watch or
// alter single calls (lamp writes, probes) and leave the rest of the interface as it is.
class ForwardingHidBackend : public LateHandingHidBackend {
public:
    explicit ForwardingHidBackend(std::unique_ptr<SimulatedHidBackend> inner)
        : LateHandingHidBackend(*inner), simulation_(std::move(inner)) {}

    SimulatedHidBackend& simulation() { return *simulation_; }

private:
    std::unique_ptr<SimulatedHidBackend> simulation_;
};

} // namespace zelvo
