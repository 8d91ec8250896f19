// Push-to-talk while another program has the focus: under an X display of
// the test's own (Xvfb), a window of another process (the game) has the
// focus; xdotool presses and releases the trigger key. The launch's trigger
// hook sees both, the voice client's talk state follows, no dialog was ever
// opened, and the game's window still gets the key.
#include <gtest/gtest.h>

#include "foundation/KEZGUIUtils.h"
#include "platform/hooks.h"
#include "tests/support/gui_pump.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_dir.h"
#include "voice/launchvoice_impl.h"
#include "voice/ts3client.h"

#include <sys/stat.h>

#include <atomic>
#include <random>

// Last: its macros would clash with names of the headers above.
#include <X11/Xlib.h>

namespace zul::test {
namespace {

// A window that takes the focus and writes each key press it gets, as the
// game would, in a process of its own.
pid_t StartGameWindow(const std::string &keysFile)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        _exit(2);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(d, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(d, w);
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == MapNotify) {
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
            XFlush(d);
            FILE *f = std::fopen(keysFile.c_str(), "a");
            std::fputs("focused\n", f);
            std::fclose(f);
        } else if (ev.type == KeyPress || ev.type == KeyRelease) {
            FILE *f = std::fopen(keysFile.c_str(), "a");
            std::fprintf(f, "%s %lu\n", ev.type == KeyPress ? "down" : "up",
                         XLookupKeysym(&ev.xkey, 0));
            std::fclose(f);
        }
    }
}

std::string ReadFile(const std::string &name)
{
    std::ifstream in(name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PushToTalkX11, TheTriggerWorksWhileTheGameHasTheFocus)
{
    ZUL_REQUIRE_PROGRAMS("Xvfb", "xdotool");
    TTempFolder dir;
    std::mt19937 random(std::random_device{}());
    std::string display;
    TChild xvfb;
    for (int attempt = 0; attempt < 10 && display.empty(); ++attempt) {
        const int n = 100 + static_cast<int>(random() % 100);
        struct stat st{};
        if (::stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) == 0)
            continue;
        xvfb.Start({"Xvfb", ":" + std::to_string(n), "-nolisten", "tcp", "-screen", "0", "640x480x24"},
                   dir.File("xvfb.log"));
        for (int i = 0; i < 100 && ::stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) == 0)
            display = ":" + std::to_string(n);
        else
            xvfb.Stop();
    }
    ASSERT_FALSE(display.empty()) << ReadFile(dir.File("xvfb.log"));
    ::setenv("DISPLAY", display.c_str(), 1);

    const std::string keys = dir.File("keys.txt");
    const pid_t game = StartGameWindow(keys);
    ASSERT_GT(game, 0);
    for (int i = 0; i < 100 && ReadFile(keys).find("focused") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(ReadFile(keys).find("focused"), std::string::npos);

    // The program's GUI thread and event queue, as the client runs them.
    TestGUIPump pump;
    CreateGUIEventQueue();

    // A's microphone hears a voice; push-to-talk set up as a launch does.
    TTS3Client a("A", "", {}, "");
    ASSERT_TRUE(a.Initialize());
    std::atomic<int> talk{-1};
    a.OnTalkStatusChange = [&](TTS3Client *, int status, int, anyID, const std::string &) { talk = status; };
    ASSERT_TRUE(a.OpenCaptureDevice("null", ""));
    a.SetLocalTestMode(true);
    ASSERT_EQ(voicesdk_SetCaptureSpeaking(a.ServerConnctionHandlerID(), true), ERROR_ok);
    a.SetVoiceActivationDetection(false);
    a.SetInputActive(false);
    ASSERT_TRUE(pump.PumpUntil([&] { return talk == STATUS_TALKING_WHILE_DISABLED; }));

    // The trigger: a key, and X's middle and right buttons (2 and 3) as the
    // middle (2) and right (1) buttons of the settings.
    struct TCase {
        const char *what;
        bool useMouse;
        int code;
        std::vector<std::string> press, release;
    } cases[] = {
        {"key", false, 'P', {"keydown", "p"}, {"keyup", "p"}},
        {"middle button", true, 2, {"mousedown", "2"}, {"mouseup", "2"}},
        {"right button", true, 1, {"mousedown", "3"}, {"mouseup", "3"}},
    };
    for (const TCase &c : cases) {
        auto hook = CreateLaunchPushToTalkHook(c.useMouse, c.code, [&](bool start) {
            if (start != a.InputActive())
                a.SetInputActive(start);
        });
        ASSERT_NE(hook, nullptr);
        ASSERT_TRUE(pump.PumpUntil([] { return SystemInputWatched(); }, std::chrono::seconds(5)));
        std::vector<std::string> press = {"xdotool"}, release = {"xdotool"};
        press.insert(press.end(), c.press.begin(), c.press.end());
        release.insert(release.end(), c.release.begin(), c.release.end());
        TChild down(press, dir.File("xdotool.log"));
        ASSERT_EQ(down.Wait(), 0);
        EXPECT_TRUE(pump.PumpUntil([&] { return talk == STATUS_TALKING; }, std::chrono::seconds(5)))
            << c.what << ": pressing did not open the microphone";
        TChild up(release, dir.File("xdotool.log"));
        ASSERT_EQ(up.Wait(), 0);
        EXPECT_TRUE(pump.PumpUntil([&] { return talk == STATUS_TALKING_WHILE_DISABLED; }, std::chrono::seconds(5)))
            << c.what << ": releasing did not close the microphone";
        hook.reset();
        EXPECT_FALSE(SystemInputWatched());
    }

    // The game got the key as well.
    for (int i = 0; i < 50 && ReadFile(keys).find("up 112") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string got = ReadFile(keys);
    EXPECT_NE(got.find("down 112"), std::string::npos) << got;
    EXPECT_NE(got.find("up 112"), std::string::npos) << got;

    a.SetLocalTestMode(false);
    a.CloseCaptureDevice();
    ::kill(game, SIGKILL);
    ::waitpid(game, nullptr, 0);
    DestroyGUIEventQueue();
    xvfb.Stop();
    ::unsetenv("DISPLAY");
}

} // namespace
} // namespace zul::test
