// Waits in real time for what other threads do: the stand-ins' threads run
// on the host's scheduler, whatever the stand-in clock says.
#pragma once

#include <chrono>
#include <thread>

// True once pred holds, false when it still does not after thirty seconds.
template <typename Pred> bool Eventually(Pred pred) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
