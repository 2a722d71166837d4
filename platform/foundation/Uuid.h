#pragma once

#include <string>

namespace foundation {

// Random (version 4) identifiers in the canonical upper-case form,
// e.g. "3F2504E0-4F89-41D3-9A0C-0305E82C3301".
class Uuid {
public:
    static std::string make();
};

} // namespace foundation
