#pragma once
// When the download engine may start another transfer beyond the first two: a pure function of
// byte totals and engine times, so the policy is tested with a manual clock and no network.
#include <cstdint>

namespace Kelo {

struct DownloadThroughput {
    int32_t asyncAgain = 0;   // credits for starting another transfer without a new measurement
    int64_t lastSize = 0;     // byte total at the last completion
    int64_t lastSize2 = 0;    // byte total at the last throughput check
    double lastTime = 0;      // engine time of the last completion
    double lastTime2 = 0;     // engine time of the last throughput check
    float lastSpeed = 0;      // bytes per second seen at completions
    float lastSpeed2 = 0;     // bytes per second seen at checks
    float timePad = 1;        // least seconds between two checks

    // A new run: nothing measured yet.
    void Reset();
    // A transfer completed; `bytes` is the run's byte total now.
    void OnFinish(int64_t bytes, double now);
    // Asked before a third or later transfer starts. `notCopying` counts the transfers in flight
    // that have not begun copying their body.
    bool IsAsyncWell(int notCopying, int64_t bytes, double now);
};

}  // namespace Kelo
