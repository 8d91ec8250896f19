// Setting indexes, key tables, rate tables and file names of the IPX wrapper
// and the Glide wrapper (dgVoodoo2).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zul {

constexpr int IPXWRAPPER_SETTING_COUNT = 8;
constexpr int DGVOODOO2_SETTING_COUNT = 5;

enum TIPXWrapperSettingIndex : int {
    IPXWRAPPER_SETTING_CoalescePackets,
    IPXWRAPPER_SETTING_Windows95BroadcastBug,
    IPXWRAPPER_SETTING_RateLimitPackets,
    IPXWRAPPER_SETTING_RateLimitData,
    IPXWRAPPER_SETTING_Logging,
    IPXWRAPPER_SETTING_LogDebug,
    IPXWRAPPER_SETTING_LogWinSock,
    IPXWRAPPER_SETTING_LogProfileCounters,
};

enum TDGVoodoo2SettingIndex : int {
    DGVOODOO2_SETTING_Enabled,
    DGVOODOO2_SETTING_DDRAW,
    DGVOODOO2_SETTING_D3D,
    DGVOODOO2_SETTING_Glide,
    DGVOODOO2_SETTING_GlideNapalm,
};

// Member names inside an "IPXWrapperSettings" / "DGVoodoo2Settings" object.
extern const std::array<std::string, IPXWRAPPER_SETTING_COUNT> IPXWrapperSettingFields;
extern const std::array<std::string, DGVOODOO2_SETTING_COUNT> DGVoodoo2SettingFields;

// Packet-rate limits: display names and packets per second, same order.
constexpr int IPXWRAPPER_PACKET_RATE_COUNT = 11;
using TIPXWrapperPacketRates = std::array<std::string, IPXWRAPPER_PACKET_RATE_COUNT>;
extern const TIPXWrapperPacketRates IPXWrapperPacketRateNames;
extern const std::array<uint32_t, IPXWRAPPER_PACKET_RATE_COUNT> IPXWrapperPacketRateValues;

// Data-rate limits: display names and bytes per second, same order.
constexpr int IPXWRAPPER_DATA_RATE_COUNT = 7;
using TIPXWrapperDataRates = std::array<std::string, IPXWRAPPER_DATA_RATE_COUNT>;
extern const TIPXWrapperDataRates IPXWrapperDataRateNames;
extern const std::array<uint32_t, IPXWRAPPER_DATA_RATE_COUNT> IPXWrapperDataRateValues;

// The IPX wrapper files, in copy order.
extern const std::array<std::string, 5> IPXWrapperFiles;
// dgVoodoo2: the base files, the Direct3D files, the Glide files and the
// DirectDraw file.
extern const std::array<std::string, 2> DGVoodoo2BaseFiles;
extern const std::array<std::string, 3> DGVoodoo2D3DFiles;
extern const std::array<std::string, 3> DGVoodoo2GlideFiles;
extern const std::string DGVoodoo2DDrawFile;

// Folders of the wrapper sets, relative to the program's etc folder.
extern const std::string IPXWrapperSourceFolder;       // "ipxwrapper"
extern const std::string DGVoodoo2SourceFolder;        // "dgVoodoo2"
extern const std::string DGVoodoo2NapalmSourceFolder;  // "dgVoodoo2/Napalm"

} // namespace zul
