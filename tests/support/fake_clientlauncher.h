// A launcher for tests: records every launch it is asked to create and runs
// nothing.
#pragma once

#include "service/clientlauncher_iface.h"

#include <mutex>
#include <vector>

namespace zul::test {

class TFakeClientLauncherFactory : public TZULClientLauncherFactory {
public:
    void CreateLauncher(TZULClientLauncherParams params) override
    {
        std::lock_guard<std::mutex> g(FLock);
        FLaunches.push_back(std::move(params));
    }

    size_t Count() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FLaunches.size();
    }
    // The launch at index i; valid until the next launch is recorded.
    TZULClientLauncherParams &Launch(size_t i)
    {
        std::lock_guard<std::mutex> g(FLock);
        return FLaunches.at(i);
    }

private:
    mutable std::mutex FLock;
    std::vector<TZULClientLauncherParams> FLaunches;
};

} // namespace zul::test
