#pragma once

// A page kind by its name, so that a failed comparison says which kinds differ.

#include <string_view>

#include "common/fetch.h"

namespace zbg::test {

inline std::string_view KindName(PageKind kind) {
    switch (kind) {
    case PageKind::Page:
        return "Page";
    case PageKind::Gone:
        return "Gone";
    case PageKind::Transient:
        return "Transient";
    case PageKind::Refused:
        return "Refused";
    case PageKind::Stopped:
        return "Stopped";
    case PageKind::LocalError:
        return "LocalError";
    }
    return "?";
}

} // namespace zbg::test
