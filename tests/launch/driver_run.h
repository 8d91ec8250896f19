// Runs a statistics driver on the Doom-shaped memory of zul_doom_helper and
// changes that memory step by step, waiting each time until the driver has
// looked at the result.
#pragma once

#include "launch/doom2.h"
#include "launch/udoom.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zul::test {

// A driver class that counts its inspection steps.
template <class Base>
class TCounting : public Base {
public:
    using Base::Base;
    std::atomic<int> Steps{0};

protected:
    void Inspect() override
    {
        Base::Inspect();
        ++Steps;
    }
};

struct TRunOptions {
    bool Doom2 = false;
    bool DOSBox = true;
    bool Multiplayer = false;
    bool CoOp = false;
    bool UploadHandler = true;
};

class TDriverRun {
public:
    explicit TDriverRun(TRunOptions options) : FOptions(options) {}
    ~TDriverRun() { Stop(); }

    // Starts the helper under the driver; true once the driver runs and the
    // helper's memory block is known.
    bool Start()
    {
        FThread = std::thread([this] {
            auto create = [this](int interval) -> std::unique_ptr<TKEZProcessInspector> {
                if (FOptions.Doom2)
                    return std::make_unique<TCounting<TDoom2>>(interval);
                return std::make_unique<TCounting<TUDoom>>(interval);
            };
            TKEZProcessInspector::Open(
                create, 5, std::string(ZUL_TEST_HELPER_DIR) + "/zul_doom_helper", {FDir.Path.string(), "60"},
                nullptr, [this](TKEZProcessInspector *s) { Attach(s); }, true, "", true,
                [this](const std::string &line, void *) {
                    if (line.rfind("base=", 0) == 0)
                        FBase = std::stoull(line.substr(5), nullptr, 16);
                },
                true, false);
            FEnded = true;
        });
        if (!WaitUntil([this] { return FDriver != nullptr && FBase != 0; }))
            return false;
        return true;
    }

    // Lets the driver find the DOS program.
    void SetAddress() { FDriver.load()->SetDOSExeMemAddress(FBase); }

    // Runs the helper commands and waits for a few inspection steps after.
    bool Step(const std::string &commands)
    {
        const std::string name = WriteStep(commands);
        if (!WaitUntil([&] { return std::filesystem::exists(FDir / (name + ".done")); }))
            return false;
        return Settle();
    }

    bool Settle()
    {
        auto *steps = Steps();
        const int from = *steps;
        return WaitUntil([&] { return *steps >= from + 3 || FEnded; });
    }

    void Stop()
    {
        if (!FThread.joinable())
            return;
        WriteStep("quit\n");
        FThread.join();
    }

    // The live document as last handed out ("" before any).
    std::string Live()
    {
        std::lock_guard lock(FLock);
        return FLive;
    }
    std::unique_ptr<TKEZData> LiveData() { return std::make_unique<TKEZData>(Live()); }
    std::vector<std::string> Uploads()
    {
        std::lock_guard lock(FLock);
        return FUploads;
    }
    std::atomic<int> AddressSetEvents{0};
    bool Ended() const { return FEnded; }

private:
    // The next numbered step file, made whole before the helper can see it.
    std::string WriteStep(const std::string &commands)
    {
        const std::string name = std::to_string(++FStep);
        {
            std::ofstream out(FDir / (name + ".tmp"));
            out << commands;
        }
        std::filesystem::rename(FDir / (name + ".tmp"), FDir / name);
        return name;
    }

    std::atomic<int> *Steps()
    {
        TZULGameDriver *d = FDriver;
        if (FOptions.Doom2)
            return &static_cast<TCounting<TDoom2> *>(d)->Steps;
        return &static_cast<TCounting<TUDoom> *>(d)->Steps;
    }

    void Attach(TKEZProcessInspector *s)
    {
        auto *d = dynamic_cast<TZULGameDriver *>(s);
        ASSERT_NE(d, nullptr);
        d->SetIsDOSBoxProcess(FOptions.DOSBox);
        d->SetIsMultiplayer(FOptions.Multiplayer);
        d->SetIsCoOp(FOptions.CoOp);
        d->SetID("net-7");
        d->OnDataChanged = [this](TZULGameDriver *, TKEZData &data) {
            std::lock_guard lock(FLock);
            FLive = data.AsJSON();
        };
        if (FOptions.UploadHandler)
            d->OnDataReadyToUpload = [this](TZULGameDriver *, TKEZData &data) {
                std::lock_guard lock(FLock);
                FUploads.push_back(data.AsJSON());
            };
        d->OnDOSExeMemAddressSet = [this](TDOSProcess *) { ++AddressSetEvents; };
        FDriver = d;
    }

    static bool WaitUntil(const std::function<bool()> &done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TRunOptions FOptions;
    TTempDir FDir{"zul-doom"};
    std::thread FThread;
    std::atomic<TZULGameDriver *> FDriver{nullptr};
    std::atomic<uint64_t> FBase{0};
    std::atomic<bool> FEnded{false};
    int FStep = 0;
    std::mutex FLock;
    std::string FLive;
    std::vector<std::string> FUploads;
};

} // namespace zul::test
