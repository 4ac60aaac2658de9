#pragma once
// The shell's log targets, named after its modules.
#include "src/logging/logging.hpp"

namespace vexa_desktop::logs {

inline const logging::Module edits{"vexa_desktop::edits"};
inline const logging::Module launch{"vexa_desktop::launch"};
inline const logging::Module webview{"vexa_desktop::webview"};
inline const logging::Module protocol{"vexa_desktop::protocol"};

}  // namespace vexa_desktop::logs
