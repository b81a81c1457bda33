#pragma once

// A seam with one process-wide implementation: the system's, unless a test
// installed another. Each seam's own source defines `systemInstance()`.

#include <atomic>

template<typename Seam>
class Replaceable
{
public:
    static Seam &standard()
    {
        if (Seam *installed = slot().load(std::memory_order_acquire))
            return *installed;
        return systemInstance();
    }

    // nullptr restores the system's implementation.
    static void setStandard(Seam *seam) { slot().store(seam, std::memory_order_release); }

private:
    static Seam &systemInstance();
    static std::atomic<Seam *> &slot()
    {
        static std::atomic<Seam *> installed{nullptr};
        return installed;
    }
};
