// The test panel run beside the benchmark: velkaron-panel.exe started as a
// child process on the simulated boards, a client in this process that
// registers a counter board through its API and receives its stream.
#pragma once

#include <memory>

namespace bench {

class PanelStream;

// A panel streaming 8 channels at `framesPerSecond` to a client thread of
// this process until the object goes; null (with a line saying why) when
// the panel could not be started or driven.
std::shared_ptr<PanelStream> StartPanelStream(double framesPerSecond);

} // namespace bench
