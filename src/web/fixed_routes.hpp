#pragma once
// The answers that never change: the protocol version, the web-app manifest and the icon.
#include <string_view>

#include "src/web/files.hpp"

namespace web {

inline constexpr std::string_view MANIFEST =
    "{\n"
    "    \"name\": \"Korvane\",\n"
    "    \"short_name\": \"Korvane\",\n"
    "    \"display\": \"fullscreen\",\n"
    "    \"start_url\": \"/\",\n"
    "    \"icons\": [\n"
    "        {\"src\": \"/icon.png\", \"sizes\": \"1024x1024\", \"type\": \"image/png\"}\n"
    "    ]\n"
    "}";

Reply version();
Reply manifest();
// A 1024 x 1024 RGBA PNG, drawn once.
Reply icon();

}  // namespace web
