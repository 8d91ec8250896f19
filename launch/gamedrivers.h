// Game statistics drivers: counters kept from a DOS game's memory, the live
// and upload documents, and the registry that maps a game's driver name to
// its class.
#pragma once

#include "foundation/KEZData.h"
#include "launch/dosboxprocess.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zul {

class TZULGameDriver;

using TZULDriverDataEvent = std::function<void(TZULGameDriver *Sender, TKEZData &Data)>;

// One tracked quantity: the value last read, the value the counters were
// last brought up to, and the totals of its decreases and increases.
struct TZULGameDriverStat {
    int32_t game = 0;
    int32_t current = 0;
    int32_t used = 0;
    int32_t collected = 0;
};

// Adds without leaving the range of the type.
int32_t SaturatedAdd(int32_t a, int64_t b);

class TZULGameDriver : public TDOSProcess {
public:
    explicit TZULGameDriver(int inspectInterval);

    bool IsMultiplayer() const { return FIsMultiplayer; }
    void SetIsMultiplayer(bool value) { FIsMultiplayer = value; }
    bool IsCoOp() const { return FIsCoOp; }
    void SetIsCoOp(bool value) { FIsCoOp = value; }
    const std::string &ID() const { return FID; }
    void SetID(const std::string &value) { FID = value; }
    bool AllowCheats() const { return FAllowCheats; }
    void SetAllowCheats(bool value);

    // The live document (its child "UploadData" is the upload document).
    TKEZData &Data() { return *FData; }

    // Both fire on the polling thread.
    TZULDriverDataEvent OnDataChanged;
    TZULDriverDataEvent OnDataReadyToUpload;

protected:
    void Inspect() override;
    void DataUpdated() override;
    // Writes the live document, or with upload the upload document (and
    // then starts the counters afresh).
    virtual void FillData(TKEZData &data, bool upload);
    virtual void LoadMemoryOffsets() = 0;

    // stat.game := the signed 16-bit value at offset; true (and the change
    // accounted) when it differs from stat.current.
    bool UpdateStat(TZULGameDriverStat &stat, uint32_t offset);
    void AccountStatChange(TZULGameDriverStat &stat);

    bool DataReadyToUpload = false;
    bool CheatUsed = false;
    bool Died = false;
    bool JustDied = false;

private:
    std::unique_ptr<TKEZData> FData;
    bool FIsMultiplayer = false;
    bool FIsCoOp = false;
    std::string FID;
    bool FAllowCheats = false;
};

// Makes a driver of one class with the given inspection interval.
using TZULGameDriverClass = std::unique_ptr<TZULGameDriver> (*)(int inspectInterval);

struct TZULGameDriverItem {
    std::string FName;
    TZULGameDriverClass FDriverClass = nullptr;
};

class TZULGameDrivers {
public:
    // Registers "udoom" and "doom2".
    TZULGameDrivers();

    void RegisterDriver(const std::string &name, TZULGameDriverClass driverClass);
    // The class of the first driver of that name (any letter case); null
    // when none is registered.
    TZULGameDriverClass GetDriver(const std::string &name) const;

private:
    std::vector<TZULGameDriverItem> FItems;
};

} // namespace zul
