/*
 * Turns values read from a DOS game's memory into totals and hands them to the owner's callbacks.
 * An inspection may end in an upload, and a change of data refills the live document. A small
 * table maps a driver name to the function that makes the driver.
 */
#include "launch/gamedrivers.h"

#include "foundation/KEZUtils.h"
#include "launch/doom2.h"
#include "launch/udoom.h"
#include "service/zulconsts_relay.h"

#include <limits>

namespace zul {

int32_t SaturatedAdd(int32_t a, int64_t b)
{
    // The sum is formed in 64 bits, so 2147483647 + 1 gives 2147483648 here and is then cut to
    // 2147483647 instead of wrapping.
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

TZULGameDriver::TZULGameDriver(int inspectInterval)
    : TDOSProcess(inspectInterval), FData(std::make_unique<TKEZData>())
{
    // Each concrete class loads its offsets in its own constructor.
}

void TZULGameDriver::SetAllowCheats(bool value)
{
    FAllowCheats = CheatsAllowed(value);
}

void TZULGameDriver::Inspect()
{
    if (CheatUsed)
        return;
    TDOSProcess::Inspect();
    // CheatUsed is tested again, so a cheat flagged during the inspection just made still stops
    // the upload.
    if (!DataReadyToUpload || CheatUsed)
        return;
    // The request is used up even when nobody listens for it.
    DataReadyToUpload = false;
    if (!OnDataReadyToUpload)
        return;
    TKEZData *upload = FData->GetObjectValue("UploadData");
    upload->SetBoolValue("IsMultiplayer", FIsMultiplayer);
    upload->SetStringValue("ID", FID);
    FillData(*upload, true);
    OnDataReadyToUpload(this, *upload);
    // The upload document is the same child each time; clearing it keeps old values out of the
    // next upload.
    upload->Clear();
}

void TZULGameDriver::DataUpdated()
{
    if (!OnDataChanged)
        return;
    FillData(*FData, false);
    OnDataChanged(this, *FData);
}

void TZULGameDriver::FillData(TKEZData &, bool) {}

bool TZULGameDriver::UpdateStat(TZULGameDriverStat &stat, uint32_t offset)
{
    // The word is taken as signed: 0xFFFF reads as -1.
    stat.game = static_cast<int16_t>(ReadDOSWord(offset));
    if (stat.game == stat.current)
        return false;
    AccountStatChange(stat);
    return true;
}

// A fall from 50 to 42 adds 8 to used, a rise from 42 to 50 adds 8 to collected. While Died is
// set, rises count nothing and falls count only with JustDied. stat.current is not moved here;
// until it is, the next reading counts the same difference again.
void TZULGameDriver::AccountStatChange(TZULGameDriverStat &stat)
{
    const int64_t now = stat.game, before = stat.current;
    if (now < before && (!Died || JustDied))
        stat.used = SaturatedAdd(stat.used, before - now);
    else if (now > before && !Died)
        stat.collected = SaturatedAdd(stat.collected, now - before);
    DataChanged = true;
}

// ---------------------------------------------------------------------------

TZULGameDrivers::TZULGameDrivers()
{
    RegisterDriver("udoom", [](int interval) -> std::unique_ptr<TZULGameDriver> {
        return std::make_unique<TUDoom>(interval);
    });
    RegisterDriver("doom2", [](int interval) -> std::unique_ptr<TZULGameDriver> {
        return std::make_unique<TDoom2>(interval);
    });
}

void TZULGameDrivers::RegisterDriver(const std::string &name, TZULGameDriverClass driverClass)
{
    FItems.push_back({name, driverClass});
}

TZULGameDriverClass TZULGameDrivers::GetDriver(const std::string &name) const
{
    for (const auto &item : FItems)
        if (SameTextAscii(item.FName, name))
            return item.FDriverClass;
    return nullptr;
}

} // namespace zul
