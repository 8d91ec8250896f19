// The world's add-ons: each is a zip archive of its folder in addons/, made
// when the service starts, listed for its game with the archive's MD5 and
// downloaded as it is.
#include "localservice/world.h"

#include "tests/support/standin_zulapi.h"
#include "tests/support/zip_builder.h"

#include "foundation/rsamd5.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zul::localservice {

using zul::test::TRecordedRequest;
using zul::test::TScriptedAnswer;
using zul::test::ZulFail;
using zul::test::ZulOk;

// Builds the archives in memory one after another and stops at the first add-on that fails, with
// the reason in error; those made before it stay in FAddOns.
bool TWorld::MakeAddOns(TKEZData &world, const std::string &worldFolder, std::string &error)
{
    namespace fs = std::filesystem;
    TKEZData &addOns = *world.GetObjectValue("addons");
    for (int i = 0; i < addOns.Count(); ++i) {
        TKEZData &a = *addOns.GetItem(i);
        const fs::path folder = fs::path(worldFolder) / "addons" / a.GetStringValue("Folder");
        std::vector<fs::path> files;
        std::error_code ec;
        // With ec passed in, a missing or unreadable folder ends the walk and does not throw. The
        // test below then reports it together with an empty folder.
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file())
                files.push_back(it->path());
        if (ec || files.empty()) {
            error = "the add-on " + a.GetStringValue("Name") + " has no files in " + folder.string();
            return false;
        }
        // The order in which a directory is walked is not specified. Sorting gives the same files
        // the same entry order, so the archive and its hash do not depend on it.
        std::sort(files.begin(), files.end());
        std::vector<zul::test::TRawEntry> entries;
        for (const fs::path &f : files) {
            std::ifstream in(f, std::ios::binary);
            std::stringstream data;
            data << in.rdbuf();
            // Names inside the archive are relative to the add-on's folder and use forward
            // slashes: addons/maps/e1/a.dat in the folder maps becomes e1/a.dat.
            entries.push_back(zul::test::Stored(fs::relative(f, folder).generic_string(), data.str()));
        }
        auto zip = std::make_shared<const std::string>(zul::test::BuildZip(entries));
        auto record = a.Clone();
        // Folder only says where the files lie on this machine, so it is taken out of the record
        // that clients see.
        record->Delete("Folder");
        // The lists name an add-on in both spellings.
        record->SetStringValue("id", a.GetStringValue("ID"));
        record->SetStringValue("name", a.GetStringValue("Name"));
        // Hash and size are taken from the finished archive, the same bytes the download sends.
        record->SetStringValue("Hash", MD5Hex(*zip));
        record->SetInt64Value("Size", static_cast<int64_t>(zip->size()));
        // Two add-ons with one ID would leave only the later one.
        FAddOns[a.GetStringValue("ID")] = {std::move(record), std::move(zip)};
    }
    return true;
}

void TWorld::ServeAddOns(zul::test::TStandinService &svc)
{
    HandleSignedIn(svc, "GET", "/api/zul/gamecustomobjects", [this](const TAccount &, const TRecordedRequest &r) {
        const int gameId = std::atoi(r.Param("gameid").c_str());
        TKEZData answer;
        TKEZData &list = *answer.GetObjectValue("Custom");
        list.Add(true);
        for (const auto &[id, addOn] : FAddOns)
            if (addOn.Record->GetIntValue("GameID") == gameId)
                list.Add()->Assign(*addOn.Record);
        return JSON(ZulOk(Members(answer)));
    });
    HandleSignedIn(svc, "GET", "/api/zul/gamecustomobject/download", [this](const TAccount &, const TRecordedRequest &r) {
        auto it = FAddOns.find(r.Param("id"));
        if (it == FAddOns.end()) {
            TScriptedAnswer missing = JSON(ZulFail(2090, "No such add-on."));
            // The status is set as well as the JSON failure, because a successful answer here is a
            // file and not JSON.
            missing.Status = 404;
            return missing;
        }
        TScriptedAnswer file;
        file.ContentType = "application/zip";
        // The answer shares ownership of the archive, so a download needs no copy of it here.
        file.SharedBody = it->second.Zip;
        return file;
    });
}

} // namespace zul::localservice
