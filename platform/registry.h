// The current user's registry (HKEY_CURRENT_USER), for the Windows programs
// the client configures. With Wine installed the values go to Wine's registry
// through "wine reg" (started with an argument vector, never a shell);
// without it they are kept in a registry file of the user's own
// (~/.zulclient/registry.reg), so a later Wine install or a test can read them.
//
// Keys are paths below HKEY_CURRENT_USER with "\" between components
// ("SOFTWARE\IPXWrapper"); key and value names compare ignoring case, as the
// registry does. Text holding a control character is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zul {

enum class TRegistryBackend { rbAuto, rbWine, rbFile };

struct TRegistryOptions {
    TRegistryBackend Backend = TRegistryBackend::rbAuto;  // rbAuto: Wine when on PATH, else the file
    std::string FileName;     // the registry file; empty: $HOME/.zulclient/registry.reg
    std::string WineProgram;  // empty: "wine" looked up on PATH
};

class TRegistry {
public:
    TRegistry();  // with the process-wide default options
    explicit TRegistry(const TRegistryOptions &options);

    // Options every default-constructed TRegistry uses (tests point them at
    // a file of their own).
    static void SetDefaultOptions(const TRegistryOptions &options);
    static TRegistryOptions DefaultOptions();

    bool UsesWine() const { return FWine; }

    bool KeyExists(const std::string &key);
    bool CreateKey(const std::string &key);
    bool DeleteKey(const std::string &key);  // the key, its values and sub-keys

    // Makes key the current key; with canCreate a missing key is created,
    // otherwise a missing key fails.
    bool OpenKey(const std::string &key, bool canCreate);
    void CloseKey();
    const std::string &CurrentPath() const { return FCurrentKey; }

    // Values of the current key.
    bool ValueExists(const std::string &name);
    bool WriteInteger(const std::string &name, uint32_t value);  // a DWORD
    bool WriteString(const std::string &name, const std::string &value);
    bool ReadInteger(const std::string &name, uint32_t &value);
    bool ReadString(const std::string &name, std::string &value);
    bool DeleteValue(const std::string &name);

    std::string LastError;

private:
    struct TValue {
        bool IsDWord = false;
        uint32_t DWord = 0;
        std::string Text;
    };
    bool Fail(const std::string &msg);
    bool CheckKey(const std::string &key);
    bool CheckName(const std::string &name);
    bool CheckOpen();
    // Wine
    int RunReg(const std::vector<std::string> &args, std::string *output);
    bool WineQueryValue(const std::string &name, TValue &value);
    // File
    bool FileQueryValue(const std::string &name, TValue &value);

    bool FWine = false;
    std::string FWineProgram;
    std::string FFileName;
    std::string FCurrentKey;
};

} // namespace zul
