// The information list beside the user's games: the settings of the
// selected user game, or its single-player or multiplayer statistics.
#include "core/client.h"

#include "core/client_games_util.h"
#include "core/client_rooms_text.h"
#include "foundation/KEZTypes.h"
#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <cmath>
#include <ctime>

namespace zul {

// Builds the label and value rows of the information list for one user game and hands them to the
// main view. UpdateUserGameInfo decides whether anything is to be shown, sets the buttons, falls
// back to the settings where statistics are not tracked, and loads missing statistics before any
// row is built. One of the two Add methods then appends to a local row list through Row, and the
// finished list goes to the view in a single SetItems call. FormatCount gives the grouped numbers
// for both the statistics and the fixed DOSBox cycle counts.
std::string FormatCount(int64_t value)
{
    // The sign is taken off in unsigned arithmetic because negating the smallest int64_t would
    // overflow. For -9223372036854775808 the subtraction from 0 wraps to 9223372036854775808,
    // which is the right magnitude.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    std::string out;
    int n = 0;
    // Digits are taken from the last one and put in front, and a comma goes in before every third
    // digit that still has one to its left. For 12000 the three zeros give "000", then n is 3, so
    // the comma comes before the 2 and the result is "12,000". 999 ends before n reaches 3 and
    // gets no comma.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (n > 0 && n % 3 == 0)
            out.insert(out.begin(), ',');
        out.insert(out.begin(), *it);
        ++n;
    }
    return value < 0 ? "-" + out : out;
}

namespace {

// An empty value still makes a row, so a setting without text shows as a label with nothing beside
// it.
void Row(TZULViewItems &rows, const std::string &label, const std::string &value)
{
    rows.push_back({label, {value}, {}});
}

} // namespace

// Appends the general rows first and then up to three groups, each under its own condition:
// DOSBox, IPX wrapper and dgVoodoo2. The order of the calls is the order of the rows in the list.
void TZULClient::AddUserGameSettingsInfo(TZULControlsView &, TZULViewItems &rows, const TZULUserGame &userGame)
{
    // The game may be null, so each use below tests it. A missing game or configuration type gives
    // empty text instead of dropping the row.
    const std::shared_ptr<TZULGame> &game = userGame.Game();
    auto configType = getGameConfigTypeObject(userGame.GameConfigTypeID());
    Row(rows, "Game", game ? game->Name() : std::string());
    Row(rows, "Genre", game ? game->Genre() : std::string());
    Row(rows, "Config Type", configType ? configType->Name() : std::string());
    Row(rows, "Path", userGame.Path());
    Row(rows, "Mount CD", YesNo(userGame.MountCD()));
    Row(rows, "CD as ISO", YesNo(userGame.MountCDAsISO()));
    Row(rows, "Local CD", userGame.LocalCD());
    Row(rows, "Virtual CD", userGame.VirtualCD());
    Row(rows, "Use DOSBox", YesNo(userGame.UseDOSBox()));

    if (userGame.UseDOSBox()) {
        const TDOSBoxSettings &s = userGame.DOSBoxSettings();
        // The settings hold a stored text for each choice; this looks up the name to show for it
        // in the matching option list. The list and the setting must belong together, since
        // nothing here checks the pair.
        auto name = [&](TDOSBoxOptionIndex list, TDOSBoxSettingIndex setting) {
            return getDOSBoxSettingName(list, s.GetString(setting));
        };
        auto yes = [&](const char *label, TDOSBoxSettingIndex setting) { Row(rows, label, YesNo(s.GetBoolean(setting))); };
        auto named = [&](const char *label, TDOSBoxOptionIndex list, TDOSBoxSettingIndex setting) {
            Row(rows, label, name(list, setting));
        };
        auto number = [&](const char *label, TDOSBoxSettingIndex setting) {
            Row(rows, label, std::to_string(s.GetInteger(setting)));
        };
        // Adds the cycle count to the name only when the stored text is "fixed". With a count of
        // 12000 the row reads as the option's name followed by ": 12,000"; for other choices the
        // count is left out because it does not apply. The test uses the stored text, so a change
        // of the shown name does not affect it.
        auto fixedCycles = [&](const char *label, TDOSBoxOptionIndex list, TDOSBoxSettingIndex setting,
                               TDOSBoxSettingIndex count) {
            std::string text = name(list, setting);
            if (s.GetString(setting) == "fixed")
                text = fmt::sprintf("%s: %s", text, FormatCount(s.GetInteger(count)));
            Row(rows, label, text);
        };

        yes("Fullscreen", DOSBOX_SETTING_Fullscreen);
        yes("Keep Aspect", DOSBOX_SETTING_KeepAspect);
        named("Machine", DOSBOX_OPTION_VideoHardware, DOSBOX_SETTING_VideoHardware);
        named("Output", DOSBOX_OPTION_GraphicModes, DOSBOX_SETTING_GraphicMode);
        yes("VGA 8 Pixel Wide Font", DOSBOX_SETTING_VGA8DotFont);
        named("Aspect", DOSBOX_OPTION_Aspects, DOSBOX_SETTING_Aspect);
        named("Integer Scaling", DOSBOX_OPTION_IntegerScaling, DOSBOX_SETTING_IntegerScaling);
        // Here the option's name is shown only for "fit", and anything else shows the custom text.
        // This is the reverse of the two rate rows below, where "custom" is the special case.
        Row(rows, "Viewport",
            SameTextAscii(s.Viewport(), "fit") ? name(DOSBOX_OPTION_Viewport, DOSBOX_SETTING_Viewport)
                                                : s.ViewportCustom());
        number("Display", DOSBOX_SETTING_Display);
        named("Texture Renderer", DOSBOX_OPTION_TextureRenderers, DOSBOX_SETTING_TextureRenderer);
        named("VSync", DOSBOX_OPTION_VSync, DOSBOX_SETTING_VSync);
        number("VSync Skip", DOSBOX_SETTING_VSyncSkip);
        named("Presentation Mode", DOSBOX_OPTION_PresentationModes, DOSBOX_SETTING_PresentationMode);
        // "custom" is replaced by the rate the user entered, as the option's name alone would not
        // tell it.
        Row(rows, "Host Rate",
            SameTextAscii(s.HostRate(), "custom") ? s.HostRateCustom()
                                                   : name(DOSBOX_OPTION_HostRates, DOSBOX_SETTING_HostRate));
        named("Video Memory", DOSBOX_OPTION_VideoMemSizes, DOSBOX_SETTING_VideoMemSize);
        named("VESA Modes", DOSBOX_OPTION_VesaModes, DOSBOX_SETTING_VesaMode);
        Row(rows, "DOS Rate",
            SameTextAscii(s.DOSRate(), "custom") ? s.DOSRateCustom()
                                                  : name(DOSBOX_OPTION_DOSRates, DOSBOX_SETTING_DOSRate));
        named("GL Shader", DOSBOX_OPTION_GLShaders, DOSBOX_SETTING_GLShader);
        Row(rows, "GL Shader File", s.GLShaderFile());
        named("Fullscreen Res", DOSBOX_OPTION_FullResolutions, DOSBOX_SETTING_FullscreenResolution);
        named("Windowed Res", DOSBOX_OPTION_WindowResolutions, DOSBOX_SETTING_WindowResolution);
        named("Core", DOSBOX_OPTION_Cores, DOSBOX_SETTING_Core);
        named("CPU", DOSBOX_OPTION_CPUs, DOSBOX_SETTING_CPU);
        fixedCycles("Cycles", DOSBOX_OPTION_Cycles, DOSBOX_SETTING_Cycles, DOSBOX_SETTING_NumCycles);
        fixedCycles("Cycles Protected", DOSBOX_OPTION_CyclesProtected, DOSBOX_SETTING_CyclesProtected,
                    DOSBOX_SETTING_NumCyclesProtected);
        yes("CPU Throttle", DOSBOX_SETTING_CPUThrottle);
        named("JS Type", DOSBOX_OPTION_JoystickTypes, DOSBOX_SETTING_JoystickType);
        yes("JS Timed", DOSBOX_SETTING_JoystickTimed);
        yes("JS AutoFire", DOSBOX_SETTING_JoystickAutoFire);
        yes("JS Swap 3/4", DOSBOX_SETTING_JoystickSwap34);
        yes("JS Button Wrap", DOSBOX_SETTING_JoystickButtonWrap);
        yes("JS Circular Input", DOSBOX_SETTING_JoystickCircularInput);
        number("JS Deadzone", DOSBOX_SETTING_JoystickDeadzone);
        yes("Sound?", DOSBOX_SETTING_Sound);
        yes("PC Speaker", DOSBOX_SETTING_PCSpeaker);
        named("PC Speaker Model", DOSBOX_OPTION_PCSpeakerModels, DOSBOX_SETTING_PCSpeakerModel);
        yes("IBM PS/1 Audio", DOSBOX_SETTING_IBMPS1Audio);
        named("LPT DAC", DOSBOX_OPTION_LPTDACs, DOSBOX_SETTING_LPTDAC);
        named("Tandy Sound", DOSBOX_OPTION_TandyOptions, DOSBOX_SETTING_TandyOption);
        named("Mixer Rate", DOSBOX_OPTION_MixerRates, DOSBOX_SETTING_MixerRate);
        named("Mixer Block Size", DOSBOX_OPTION_MixerBlockSizes, DOSBOX_SETTING_MixerBlockSize);
        yes("Negotiate", DOSBOX_SETTING_Negotiate);
        yes("Compressor", DOSBOX_SETTING_Compressor);
        named("Crossfeed", DOSBOX_OPTION_Crossfeed, DOSBOX_SETTING_Crossfeed);
        named("Reverb", DOSBOX_OPTION_Reverb, DOSBOX_SETTING_Reverb);
        named("Chorus", DOSBOX_OPTION_Chorus, DOSBOX_SETTING_Chorus);
        named("MPU-401 Type", DOSBOX_OPTION_MPU401Types, DOSBOX_SETTING_MPU401Type);
        named("MIDI Device", DOSBOX_OPTION_MIDIDevices, DOSBOX_SETTING_MIDIDevice);
        named("SB Type", DOSBOX_OPTION_SBTypes, DOSBOX_SETTING_SBType);
        named("SB Base Address", DOSBOX_OPTION_SBBaseAddresses, DOSBOX_SETTING_SBBaseAddress);
        named("SB IRQ", DOSBOX_OPTION_SBIRQs, DOSBOX_SETTING_SBIRQ);
        named("SB DMA", DOSBOX_OPTION_SBDMAs, DOSBOX_SETTING_SBDMA);
        named("SB High DMA", DOSBOX_OPTION_SBHighDMAs, DOSBOX_SETTING_SBHighDMA);
        named("SB OPL Mode", DOSBOX_OPTION_SBOPLModes, DOSBOX_SETTING_SBOPLMode);
        yes("SB Modify Mixer", DOSBOX_SETTING_SBModifyMixer);
        yes("GUS Enabled", DOSBOX_SETTING_GUSEnabled);
        named("GUS Base Address", DOSBOX_OPTION_GUSBaseAddresses, DOSBOX_SETTING_GUSBaseAddress);
        named("GUS IRQ", DOSBOX_OPTION_GUSIRQs, DOSBOX_SETTING_GUSIRQ);
        named("GUS DMA", DOSBOX_OPTION_GUSDMAs, DOSBOX_SETTING_GUSDMA);
        yes("IMFC Enabled", DOSBOX_SETTING_IMFCEnabled);
        named("IMFC Base Address", DOSBOX_OPTION_IMFCBaseAddresses, DOSBOX_SETTING_IMFCBaseAddress);
        named("IMFC IRQ", DOSBOX_OPTION_IMFCIRQs, DOSBOX_SETTING_IMFCIRQ);
        named("Innovation SID Model", DOSBOX_OPTION_InnovationSIDModels, DOSBOX_SETTING_InnovationSIDModel);
        named("Innovation SID Clock", DOSBOX_OPTION_InnovationSIDClocks, DOSBOX_SETTING_InnovationSIDClock);
        named("Innovation SID Port", DOSBOX_OPTION_InnovationSIDPorts, DOSBOX_SETTING_InnovationSIDPort);
        yes("Voodoo", DOSBOX_SETTING_Voodoo);
        named("Voodoo Memory", DOSBOX_OPTION_VoodooMemSizes, DOSBOX_SETTING_VoodooMemSize);
        {
            // Unlike the rate rows, this compares the looked-up name and not the stored text with
            // "custom". Renaming that entry in the option list would therefore change which value
            // is shown.
            std::string threads = name(DOSBOX_OPTION_VoodooThreads, DOSBOX_SETTING_VoodooThreads);
            Row(rows, "Voodoo Threads", SameTextAscii(threads, "custom") ? s.VoodooThreadsCustom() : threads);
        }
        yes("Voodoo BLF", DOSBOX_SETTING_VoodooBilinearFiltering);
        number("Mouse Sensitivity", DOSBOX_SETTING_MouseSensitivity);
        yes("Mouse Auto Lock", DOSBOX_SETTING_MouseAutoLock);
        yes("Mouse Raw Input", DOSBOX_SETTING_MouseRawInput);
        Row(rows, "Memory Size", fmt::sprintf("%d MB", s.MemSize()));
        yes("XMS", DOSBOX_SETTING_MemXMS);
        yes("EMS", DOSBOX_SETTING_MemEMS);
        yes("UMB", DOSBOX_SETTING_MemUMB);
        named("KB Layout", DOSBOX_OPTION_KeyboardLayouts, DOSBOX_SETTING_KeyboardLayout);
        named("DOS Ver", DOSBOX_OPTION_DOSVersions, DOSBOX_SETTING_DOSVersion);
        yes("Wait On Error", DOSBOX_SETTING_WaitOnError);
        named("Focused Priority", DOSBOX_OPTION_FocusedPriorities, DOSBOX_SETTING_FocusedPriority);
        named("Unfocused Priority", DOSBOX_OPTION_UnfocusedPriorities, DOSBOX_SETTING_UnfocusedPriority);
        yes("Window Decorations", DOSBOX_SETTING_WindowDecorations);
        {
            // The comparison again uses the looked-up name. A custom position is written with the
            // top first and the left second, so top 10 and left 200 show as "10,200".
            std::string position = name(DOSBOX_OPTION_WindowPositions, DOSBOX_SETTING_WindowPosition);
            Row(rows, "Window Position",
                SameTextAscii(position, "custom")
                    ? fmt::sprintf("%d,%d", s.WindowPositionTop(), s.WindowPositionLeft())
                    : position);
        }
        number("Transparency", DOSBOX_SETTING_Transparency);
        yes("Mute When Inactivate", DOSBOX_SETTING_MuteWhenInactive);
        yes("Pause When Inactivate", DOSBOX_SETTING_PauseWhenInactive);
        named("Screensaver", DOSBOX_OPTION_Screensaver, DOSBOX_SETTING_ScreenSaver);
    }

    // This group depends on the game and not on the user's DOSBox choice, so it can follow the
    // DOSBox rows or stand without them.
    if (game && game->UseIPXWrapper()) {
        const TIPXWrapperSettings &ipx = userGame.IPXWrapperSettings();
        // The rates are stored as indexes into tables of names. An index outside the table gives
        // empty text instead of a read out of bounds: with four names, 3 gives the last one, while
        // 4 and -1 give nothing.
        auto rate = [](const auto &names, int index) {
            return index >= 0 && static_cast<size_t>(index) < names.size() ? names[static_cast<size_t>(index)]
                                                                             : std::string();
        };
        Row(rows, "IPX Coalesce Packets", YesNo(ipx.CoalescePackets()));
        Row(rows, "IPX Win95 BCast Bug", YesNo(ipx.Windows95BroadcastBug()));
        Row(rows, "IPX Rate Limit Packets", rate(IPXWrapperPacketRateNames, ipx.RateLimitPackets()));
        Row(rows, "IPX Rate Limit Data", rate(IPXWrapperDataRateNames, ipx.RateLimitData()));
        Row(rows, "IPX Logging", YesNo(ipx.Logging()));
        Row(rows, "IPX Log Debug Message", YesNo(ipx.LogDebug()));
        Row(rows, "IPX Log WinSock calls", YesNo(ipx.LogWinSock()));
        Row(rows, "IPX Log Profiling Counters", YesNo(ipx.LogProfileCounters()));
    }

    if (game && game->UseDGVoodoo2()) {
        // The game's link to the user game's configuration type decides.
        bool typeUsesGlide = false;
        // Searches for the link with the user game's configuration type and stops at the first
        // match. If there is none, typeUsesGlide stays false and the dgVoodoo2 rows are left out,
        // even though the game itself allows them.
        for (int i = 0; i < game->ConfigTypeCount(); ++i) {
            TZULGameGameConfigType *link = game->GetConfigType(i);
            if (link && link->GameConfigType()->ID() == userGame.GameConfigTypeID()) {
                typeUsesGlide = link->UseDGVoodoo2();
                break;
            }
        }
        if (typeUsesGlide) {
            const TDGVoodoo2Settings &glide = userGame.DGVoodoo2Settings();
            Row(rows, "dgVoodoo2 Enabled", YesNo(glide.Enabled()));
            Row(rows, "dgVoodoo2 DDraw", YesNo(glide.DDraw()));
            Row(rows, "dgVoodoo2 D3D", YesNo(glide.D3D()));
            Row(rows, "dgVoodoo2 Glide", YesNo(glide.Glide()));
            Row(rows, "dgVoodoo2 Glide Napalm", YesNo(glide.GlideNapalm()));
        }
    }
}

// The multiplayer flag picks one of two separate sets of counters for the first three rows, and
// later the total to read from each statistic.
void TZULClient::AddUserGameStatsInfo(TZULViewItems &rows, const TZULUserGame &userGame, bool multiplayer)
{
    Row(rows, "Num Plays", FormatCount(multiplayer ? userGame.NumTimesPlayedMP() : userGame.NumTimesPlayedSP()));
    Row(rows, "Num Matches", FormatCount(multiplayer ? userGame.NumMatchesMP() : userGame.NumMatchesSP()));
    Row(rows, "Last Played", DateTimeText(multiplayer ? userGame.LastPlayedMP() : userGame.LastPlayedSP()));
    TKEZData *stats = userGame.Stats();
    // Statistics that are null or not an array end the loop at once, which leaves just the three
    // rows above. This is what the list shows when loading them has failed.
    for (int i = 0; stats && stats->IsArray() && i < stats->Count(); ++i) {
        TKEZData *item = stats->GetItem(i);
        // A statistic marked as multiplayer only is skipped in the single-player list. The
        // multiplayer list has no such filter and shows every item.
        if (!multiplayer && item->GetBoolValue("MPOnly"))
            continue;
        Row(rows, item->GetStringValue("Name"), FormatCount(item->GetInt64Value(multiplayer ? "TotalMP" : "TotalSP")));
    }
}

// Does nothing unless the given user game is the one selected in the main window, so it may be
// called for a game whose data changed in the background.
void TZULClient::UpdateUserGameInfo(const std::shared_ptr<TZULUserGame> &userGame, TUserGameInfoType gameInfoType)
{
    TZULMainView *main = MainWindow();
    // The objects are compared by pointer, so another object for the same user game does not count
    // as the selected one.
    if (!main || !userGame || main->ItemIndex("MyGames") < 0 || main->CurrentUserGame() != userGame)
        return;
    bool tracks = userGame->Game() && userGame->Game()->TrackStats();
    // The buttons are set before the panel's visibility is tested, so that they are right even
    // while the panel is hidden.
    main->SetEnabled("btnUserGameInfo", true);
    main->SetEnabled("btnUserGameSPStats", tracks);
    main->SetEnabled("btnUserGameMPStats", tracks);
    if (!main->Visible("UserGameInfoPanel"))
        return;
    // Coming from a game with statistics to one without, the chosen type would not fit. The view's
    // own type is changed along with the local one, so that the two stay in step.
    if (gameInfoType != gitSettings && !tracks) {
        main->SetCurrentUserGameInfoType(gitSettings);
        gameInfoType = gitSettings;
    }
    // The list is emptied before the service may be asked, so that the rows of the previous
    // selection do not stand there while getUserGame runs.
    main->SetItems("UserGameInfo", {});
    // The service is asked only when a statistics list is wanted and none has been loaded yet; the
    // settings list needs no call.
    if (gameInfoType != gitSettings && !userGame->Stats())
        getUserGame(*userGame);  // fills the counts and statistics; a failure shows what there is

    // Rows are gathered here and moved to the view once, so it never gets a half-built list.
    TZULViewItems rows;
    if (gameInfoType == gitSettings)
        AddUserGameSettingsInfo(*main, rows, *userGame);
    else
        AddUserGameStatsInfo(rows, *userGame, gameInfoType == gitMPStats);
    main->SetItems("UserGameInfo", std::move(rows));
}

} // namespace zul
