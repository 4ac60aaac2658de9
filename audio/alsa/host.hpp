#pragma once
// The ALSA host: every PCM the ALSA configuration names (hardware, and PipeWire or
// PulseAudio through their plugins); the system default is the "default" PCM.
#include "audio/host.hpp"

namespace audio::alsa {

HostPtr make_host();

}  // namespace audio::alsa
