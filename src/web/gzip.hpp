#pragma once
// gzip response coding: whether the browser takes it, whether a response gets it, and the coding.
#include <string>
#include <string_view>

namespace web {

// Whether an Accept-Encoding value accepts gzip (by name or "*", with a weight above 0).
bool accepts_gzip(std::string_view accept_encoding);

// Text-like responses of 32 bytes or more: not images (SVG aside), gRPC or event streams.
bool worth_compressing(std::string_view content_type, std::size_t size);

// The gzip form of `bytes` at zlib's default level.
std::string gzip(std::string_view bytes);

}  // namespace web
