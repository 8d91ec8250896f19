/*
 * Defines the constant tables for the IPX wrapper and dgVoodoo2. The tables work by position: a
 * setting index picks its field name, and one rate index picks both the display name and the
 * number. Including the header is what gives these const objects external linkage, so other
 * sources can link to them.
 */
#include "service/zulconsts_wrappers.h"

namespace zul {

// The order has to follow TIPXWrapperSettingIndex: index 2 is RateLimitPackets in both.
const std::array<std::string, IPXWRAPPER_SETTING_COUNT> IPXWrapperSettingFields = {
    "CoalescePackets", "Windows95BroadcastBug", "RateLimitPackets", "RateLimitData",
    "Logging", "LogDebug", "LogWinSock", "LogProfileCounters",
};

const std::array<std::string, DGVOODOO2_SETTING_COUNT> DGVoodoo2SettingFields = {
    "Enabled", "DDraw", "D3D", "Glide", "GlideNapalm",
};

const TIPXWrapperPacketRates IPXWrapperPacketRateNames = {
    "Unlimited", "100 packets/sec", "250 packets/sec", "500 packets/sec",
    "1,000 packets/sec", "2,500 packets/sec", "5,000 packets/sec", "10,000 packets/sec",
    "25,000 packets/sec", "50,000 packets/sec", "100,000 packets/sec",
};
// Index 4 gives 1000 here and "1,000 packets/sec" above; index 0 pairs 0 with "Unlimited".
const std::array<uint32_t, IPXWRAPPER_PACKET_RATE_COUNT> IPXWrapperPacketRateValues = {
    0, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000,
};

const TIPXWrapperDataRates IPXWrapperDataRateNames = {
    "Unlimited", "1 KiB/sec", "10 KiB/sec", "100 KiB/sec", "256 KiB/sec", "512 KiB/sec", "1 MiB/sec",
};
// The last three are decimal multiples, as the wrapper's own tool offers them.
const std::array<uint32_t, IPXWRAPPER_DATA_RATE_COUNT> IPXWrapperDataRateValues = {
    0, 1024, 10240, 102400, 256000, 512000, 1024000,
};

const std::array<std::string, 5> IPXWrapperFiles = {
    "dpwsockx.dll", "ipxwrapper.dll", "mswsock.dll", "wsock32.dll", "ipxconfig.exe",
};
const std::array<std::string, 2> DGVoodoo2BaseFiles = {"dgVoodoo.conf", "dgVoodooCpl.exe"};
const std::array<std::string, 3> DGVoodoo2D3DFiles = {"D3DImm.dll", "D3D8.dll", "D3D9.dll"};
const std::array<std::string, 3> DGVoodoo2GlideFiles = {"Glide.dll", "Glide2x.dll", "Glide3x.dll"};
const std::string DGVoodoo2DDrawFile = "DDraw.dll";

// The forward slash in the Napalm path marks a subfolder of the dgVoodoo2 set.
const std::string IPXWrapperSourceFolder = "ipxwrapper";
const std::string DGVoodoo2SourceFolder = "dgVoodoo2";
const std::string DGVoodoo2NapalmSourceFolder = "dgVoodoo2/Napalm";

} // namespace zul
