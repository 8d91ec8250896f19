// Settings of the IPX wrapper and the Glide wrapper (dgVoodoo2) of a user
// game, and the wrapper file sets that a launch copies into a game folder.
//
// Each set keeps a marker INI file in the game folder: section [Files] with
// the wrapper version last copied, dgVoodoo2's flags of that copy, and the
// names of the files this client copied there ("Copied"). Only files named
// in that record are ever removed again, so a game's own DLLs of the same
// names stay where they are.
#pragma once

#include "foundation/KEZData.h"
#include "service/zulconsts_wrappers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zul {

class TRegistry;

class TIPXWrapperSettings {
public:
    explicit TIPXWrapperSettings(const TKEZData &data);
    TIPXWrapperSettings(const TIPXWrapperSettings &) = delete;
    TIPXWrapperSettings &operator=(const TIPXWrapperSettings &) = delete;

    void Update(const TKEZData &data);
    // Puts a copy of the held object into data under "IPXWrapperSettings".
    void AddDataToJSON(TKEZData &data) const;

    bool GetBoolean(TIPXWrapperSettingIndex setting) const;  // False when missing
    int GetInteger(TIPXWrapperSettingIndex setting) const;   // 0 when missing

    bool CoalescePackets() const { return GetBoolean(IPXWRAPPER_SETTING_CoalescePackets); }
    bool Windows95BroadcastBug() const { return GetBoolean(IPXWRAPPER_SETTING_Windows95BroadcastBug); }
    int RateLimitPackets() const { return GetInteger(IPXWRAPPER_SETTING_RateLimitPackets); }
    int RateLimitData() const { return GetInteger(IPXWRAPPER_SETTING_RateLimitData); }
    bool Logging() const { return GetBoolean(IPXWRAPPER_SETTING_Logging); }
    bool LogDebug() const { return GetBoolean(IPXWRAPPER_SETTING_LogDebug); }
    bool LogWinSock() const { return GetBoolean(IPXWRAPPER_SETTING_LogWinSock); }
    bool LogProfileCounters() const { return GetBoolean(IPXWRAPPER_SETTING_LogProfileCounters); }
    // 7 with logging off; else 1 with Winsock logging, 2 with debug logging, else 4.
    int LogLevel() const;
    // The chosen limits in packets and bytes per second; a stored index
    // outside its table reads as Unlimited (0).
    uint32_t RateLimitPacketsValue() const;
    uint32_t RateLimitDataValue() const;

    // Writes the wrapper's values into the existing key HKCU
    // "SOFTWARE\IPXWrapper", with the local bridge's address and port.
    // Nothing is written, and the result is False, when the key does not
    // exist or a write fails (the reason in error).
    bool WriteRegistrySettings(TRegistry &registry, const std::string &serverAddr, int serverPort,
                               std::string *error = nullptr) const;

    // Stores one member under "IPXWrapperSettings" of data (created when missing).
    static void SetValue(TKEZData &data, TIPXWrapperSettingIndex setting, bool value);
    static void SetValue(TKEZData &data, TIPXWrapperSettingIndex setting, int value);

private:
    std::unique_ptr<TKEZData> FData;
};

class TDGVoodoo2Settings {
public:
    explicit TDGVoodoo2Settings(const TKEZData &data);
    TDGVoodoo2Settings(const TDGVoodoo2Settings &) = delete;
    TDGVoodoo2Settings &operator=(const TDGVoodoo2Settings &) = delete;

    void Update(const TKEZData &data);
    // Puts a copy of the held object into data under "DGVoodoo2Settings".
    void AddDataToJSON(TKEZData &data) const;

    bool GetBoolean(TDGVoodoo2SettingIndex setting) const;  // False when missing
    bool Enabled() const { return GetBoolean(DGVOODOO2_SETTING_Enabled); }
    bool DDraw() const { return GetBoolean(DGVOODOO2_SETTING_DDRAW); }
    bool D3D() const { return GetBoolean(DGVOODOO2_SETTING_D3D); }
    bool Glide() const { return GetBoolean(DGVOODOO2_SETTING_Glide); }
    bool GlideNapalm() const { return GetBoolean(DGVOODOO2_SETTING_GlideNapalm); }

    // Stores one member under "DGVoodoo2Settings" of data (created when missing).
    static void SetValue(TKEZData &data, TDGVoodoo2SettingIndex setting, bool value);

private:
    std::unique_ptr<TKEZData> FData;
};

// A wrapper file set and its marker file.
class TZULUtilityFiles {
public:
    TZULUtilityFiles(const std::string &filename, const std::string &version);
    virtual ~TZULUtilityFiles() = default;

    // True when the marker is missing or records another version.
    virtual bool ShouldCopyFiles();
    // Records a finished copy: the version and the files copied. False with
    // LastError when the marker cannot be written.
    virtual bool SetFilesCopied();
    // Appends the set's "source=target" entries to the copy list; sources
    // are relative to the program's etc folder, targets to the game folder.
    virtual void AddFilesToCopy(std::string &copyFiles) = 0;

    // Appends one "source=target" entry, "," between entries.
    static void AddCopyPair(std::string &copyFiles, const std::string &source, const std::string &target);

    const std::string &FileName() const { return FFilename; }
    const std::string &Version() const { return FVersion; }
    std::string LastError;

protected:
    // Appends an entry and remembers its target as a file of ours.
    void AddCopy(std::string &copyFiles, const std::string &source, const std::string &target);

    std::string FFilename;  // the marker file
    std::string FVersion;   // the wrapper version the program carries
    std::vector<std::string> FCopied;
};

class TZULIPXWrapperFiles : public TZULUtilityFiles {
public:
    TZULIPXWrapperFiles(const std::string &path, bool use_dpwsockx);
    void AddFilesToCopy(std::string &copyFiles) override;

private:
    bool FUse_dpwsockx;
};

class TZULDGVoodoo2Files : public TZULUtilityFiles {
public:
    TZULDGVoodoo2Files(const std::string &path, const TDGVoodoo2Settings &settings);

    // The inherited test, then any flag that differs from the last copy.
    bool ShouldCopyFiles() override;
    bool SetFilesCopied() override;
    // First removes the wrapper DLLs this client copied before; then, when
    // enabled, lists the DLLs the flags ask for.
    void AddFilesToCopy(std::string &copyFiles) override;

    // Removes from the folder the wrapper DLLs its marker records as copied
    // by this client; missing or locked files are no error. A removal also
    // clears the marker's version, so the next launch copies again.
    static void DeleteWrapperFiles(const std::string &path);
    // Both base files are in the folder.
    static bool BaseFilesInstalled(const std::string &path);
    // Copies the base files from the program's etc/dgVoodoo2 folder into the
    // folder, keeping an existing dgVoodoo.conf; stops at the first failed
    // copy. True when both are in place.
    static bool InstallBaseFiles(const std::string &path, std::string *error = nullptr);
    // Runs the folder's dgVoodooCpl.exe through Wine. With wait it runs in
    // the folder and the call returns when it ends (True when it ran to its
    // end); without wait True once it has started. False when the program
    // is not in the folder or cannot be started (no Wine).
    static bool RunControlPanel(const std::string &path, bool wait);
    // Removes the wrapper DLLs and base files this client copied, and the marker.
    static void UninstallFiles(const std::string &path);

    // The program's etc folder the base files come from; empty: the one
    // beside the running program (tests point it elsewhere).
    static std::string EtcFolder;
    // The program that runs Windows programs ("wine", searched on PATH).
    static std::string WineProgram;

private:
    std::string FPath;
    bool FEnabled, FUse_ddraw, FUse_d3d, FUse_glide, FUse_glideNapalm;
};

} // namespace zul
