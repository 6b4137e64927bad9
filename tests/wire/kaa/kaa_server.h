// A whole server generation in this process whose one screen is the
// accelerated screen, over a simulated GLINT board or the mock engine at
// one pixel size, with Dispatch on a thread of its own for wire clients.
#pragma once

#include <cstddef>
#include <string>
#include <thread>

struct Client;

namespace kaawire {

// The GLINT 500TX and Permedia 2 boards on the simulated machine, or the
// layer tests' mock engine.
enum class Engine { Glint, Permedia2, Mock };

struct ScreenChoice {
    Engine engine;
    int bpp;
};
std::string Name(const ScreenChoice& choice);

// The visible screen, whichever engine draws it.
inline constexpr int ScreenWidth = 320, ScreenHeight = 200;

class Generation {
  public:
    explicit Generation(const ScreenChoice& choice);
    ~Generation();
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;

    bool Ok() const { return ok_; }
    int Display() const { return display_; }
    // What the engine was given since the last ask: the mock's calls or the
    // board's register accesses.  Ask only between round trips.
    std::size_t TakeEngineWork();

  private:
    bool Start();
    void Stop();

    ScreenChoice choice_;
    bool ok_ = false;
    Client* own_ = nullptr; // the generation's own client while it runs
    int display_ = -1;
    std::string displayText_;
    int savedDefeat_ = 0;
    std::thread thread_;
};

} // namespace kaawire
