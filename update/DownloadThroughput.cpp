/*
 * Judges from byte totals and times whether one more parallel transfer pays off: a completion at
 * record speed grants credits, and without credits a spaced check must show the speed still
 * rising.
 */
#include "update/DownloadThroughput.h"

#include <algorithm>

namespace Kelo {

void DownloadThroughput::Reset() { *this = DownloadThroughput{}; }

void DownloadThroughput::OnFinish(int64_t bytes, double now) {
    if (lastSize > 0) {
        double elapsed = std::max(now - lastTime, 0.01);
        timePad = static_cast<float>(std::max(elapsed, 1.0));
        auto speed = static_cast<float>(static_cast<double>(bytes - lastSize) / elapsed);
        // With lastSpeed at 1000, a gain of 900 bytes in 0.3 s gives 3000 bytes per second and two
        // credits; 3000 bytes in 1 s gives one.
        if (speed > lastSpeed) asyncAgain = elapsed < 0.5 ? 2 : 1;
        if (speed > 0) {
            lastSpeed = speed;
            lastSpeed2 = speed;
        }
    }
    lastTime = lastTime2 = now;
    lastSize = lastSize2 = bytes;
}

bool DownloadThroughput::IsAsyncWell(int notCopying, int64_t bytes, double now) {
    if (notCopying > 1 || lastSize <= 0) return false;
    if (asyncAgain > 0) {
        --asyncAgain;
        return true;
    }
    if (now - lastTime <= timePad) return false;
    double elapsed = std::max(now - lastTime2, 0.01);
    int64_t gain = bytes - lastSize2;
    bool well = false;
    if (gain > 0) {
        auto speed = static_cast<float>(static_cast<double>(gain) / elapsed);
        well = speed > lastSpeed2;
        if (speed > 0) lastSpeed2 = speed;
    }
    lastTime2 = now;
    lastSize2 = bytes;
    return well;
}

}  // namespace Kelo
