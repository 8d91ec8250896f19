// The "Game Profiles" tab as a user works it in the built program: started
// the way the program starts (ZulProgramMain) from its program folder,
// against the stand-in service, offscreen. The user opens the tab from the
// tab bar, edits the shown profile on several pages (each reached through
// its page tabs), saves with the tab's own button, and finds the values
// again after the next start of the program: the service keeps the profile
// it was sent.
#include "core/usergamesave.h"
#include "foundation/KEZData.h"
#include "tests/support/standin_zulapi.h"
#include "tests/ui/program_driver.h"
#include "ui/controllookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <mutex>
#include <utility>

using namespace zul;

namespace {

// The service's copy of profile 11: a GET answers it, a PUT replaces it by
// what was sent. Its one user game stays.
class TServiceProfile {
public:
    std::string Answer()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return zul::test::ZulOk(FMembers + R"(,"Games":[{"ID":70,"GameID":5}])");
    }
    void Store(const std::string &body)
    {
        const std::string json = TKEZData(body).AsJSON();
        std::lock_guard<std::mutex> lock(FLock);
        FMembers = json.substr(1, json.size() - 2);
        ++FPuts;
        FLastPut = body;
    }
    std::pair<int, std::string> Puts()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return {FPuts, FLastPut};
    }

private:
    std::mutex FLock;
    std::string FMembers = R"("ID":11,"Name":"Main","DefaultGameConfigTypeID":1,"SyncPort":6000,"UDPPort":6000,)"
                           R"("ACPort":9987,"StatTracking":true)";
    int FPuts = 0;
    std::string FLastPut;
};

// Brings a control's page to the front the way a user does: a click on the
// tab of each page control that holds it, outermost first.
void ShowPageOf(QWidget *control)
{
    std::vector<std::pair<QTabWidget *, int>> tabs;
    for (QWidget *w = control; w && w->parentWidget(); w = w->parentWidget())
        if (qobject_cast<QStackedWidget *>(w->parentWidget()))
            if (auto *pages = qobject_cast<QTabWidget *>(w->parentWidget()->parentWidget()))
                tabs.emplace_back(pages, pages->indexOf(w));
    for (auto it = tabs.rbegin(); it != tabs.rend(); ++it) {
        QTabBar *bar = it->first->tabBar();
        ASSERT_TRUE(it->first->isTabVisible(it->second)) << it->first->objectName().toStdString();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(it->second).center());
        ASSERT_EQ(it->first->currentIndex(), it->second)
            << "the tab \"" << bar->tabText(it->second).toStdString() << "\" of "
            << it->first->objectName().toStdString() << " did not take the click";
    }
}

// One control the user changes: how, to what, and where the save puts it
// (a key of the profile, or of its "DOSBoxSettings").
enum TKind { Type, Pick, Tick, Slide };
enum TStored { AsText, AsNumber, AsBoolean, AsOptionValue };
struct TCase {
    const char *Control;
    TKind Kind;
    std::string Value; // typed text, item index, "1"/"0", slider position
    const char *Key;
    bool InDOSBox;
    TStored Stored;
    std::string Expected; // for AsOptionValue: filled when the item is chosen
};

std::vector<TCase> Cases()
{
    return {
        // Main
        {"BaseGamePath", Type, "/home/zoe/dosgames", "BaseGamePath", false, AsText, "/home/zoe/dosgames"},
        {"CDImagePath", Type, "/home/zoe/iso", "CDImagePath", false, AsText, "/home/zoe/iso"},
        {"VirtualCD", Pick, "3", "CDDrive", false, AsText, "G"},
        {"SyncPortEdit", Type, "6100", "SyncPort", false, AsNumber, "6100"},
        {"UDPPortEdit", Type, "6200", "UDPPort", false, AsNumber, "6200"},
        {"TrackStats", Tick, "0", "StatTracking", false, AsBoolean, "0"},
        // DOSBox: SDL, Emulation, CPU, Sound Blaster, 3DFX, Mouse, DOS
        {"Fullscreen", Tick, "1", "Fullscreen", true, AsBoolean, "1"},
        {"GraphicModes", Pick, "1", "GraphicMode", true, AsOptionValue, ""},
        {"Transparency", Slide, "30", "Transparency", true, AsNumber, "30"},
        {"MemorySize", Pick, "2", "MemSize", true, AsText, "8"},
        {"Cycles", Pick, "1", "Cycles", true, AsOptionValue, ""},
        {"NumCycles", Type, "12000", "NumCycles", true, AsNumber, "12000"},
        {"SBTypes", Pick, "2", "SBType", true, AsOptionValue, ""},
        {"Voodoo", Tick, "1", "Voodoo", true, AsBoolean, "1"},
        {"VoodooMemSize", Pick, "1", "VoodooMemSize", true, AsOptionValue, ""},
        {"MouseSensitivityEdit", Type, "250", "MouseSensitivity", true, AsNumber, "250"},
        {"KeyboardLayouts", Pick, "2", "KeyboardLayout", true, AsOptionValue, ""},
    };
}

std::string StoredText(TKEZData &record, const TCase &c)
{
    TKEZData &in = c.InDOSBox ? *record.GetObjectValue("DOSBoxSettings") : record;
    if (!in.KeyExists(c.Key))
        return "(not sent)";
    switch (c.Stored) {
    case AsNumber: return std::to_string(in.GetIntValue(c.Key));
    case AsBoolean: return in.GetBoolValue(c.Key) ? "1" : "0";
    default: return in.GetStringValue(c.Key);
    }
}

class ProgramProfiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        zul::test::AddZulAPIEndpoints(Svc);
        zul::test::AddLifeCycleEndpoints(Svc);
        Svc.Handle("GET", "/api/zul/user/profile", [this](const zul::test::TRecordedRequest &) {
            zul::test::TScriptedAnswer a;
            a.Body = Profile.Answer();
            return a;
        });
        Svc.Handle("PUT", "/api/zul/user/profile", [this](const zul::test::TRecordedRequest &r) {
            Profile.Store(r.Body);
            zul::test::TScriptedAnswer a;
            a.Body = zul::test::ZulOk();
            return a;
        });
        ASSERT_TRUE(Svc.Start()) << Svc.LastError();
        Program.Prepare(Svc, Home, Chat);
        ClearMissedControlNames();
    }

    // A start of the program, its window large enough for every tab.
    int Run(std::function<void(TMainForm &)> body)
    {
        return Program.Run([body](TMainForm &f) {
            f.resize(1400, 900);
            body(f);
        });
    }

    // The tab from the tab bar; its filling is queued, so wait for the
    // shown profile.
    static void OpenProfilesTab(TMainForm &f)
    {
        ASSERT_TRUE(f.Client().LoggedIn()) << "the login as zoe did not go through";
        QWidget *sheet = f.findChild<QWidget *>("MainGameProfilesSheet");
        ASSERT_TRUE(sheet);
        ShowPageOf(sheet);
        QTRY_COMPARE_WITH_TIMEOUT(f.findChild<QLineEdit *>("NameEdit")->text(), QString("Main"), 20000);
    }

    zul::test::TTempFolder Home;
    zul::test::TStandinService Svc;
    zul::test::TNgircd Chat;
    zul::test::TProgramDriver Program;
    TServiceProfile Profile;
};

TEST_F(ProgramProfiles, AnEditedProfileIsSavedToTheServiceAndShownAgainAfterARestart)
{
    std::vector<TCase> cases = Cases();
    int rc = Run([&](TMainForm &f) {
        OpenProfilesTab(f);
        auto *edit = f.findChild<QPushButton *>("btnGameProfilesEdit");
        ASSERT_TRUE(edit && edit->isEnabled());
        edit->click();
        for (TCase &c : cases) {
            SCOPED_TRACE(c.Control);
            QWidget *w = f.findChild<QWidget *>(c.Control);
            ASSERT_TRUE(w);
            ShowPageOf(w);
            ASSERT_TRUE(w->isVisible());
            ASSERT_TRUE(w->isEnabled());
            switch (c.Kind) {
            case Type: {
                auto *e = qobject_cast<QLineEdit *>(w);
                e->selectAll();
                QTest::keyClicks(e, QString::fromStdString(c.Value));
                ASSERT_EQ(e->text().toStdString(), c.Value);
                break;
            }
            case Pick: {
                auto *combo = qobject_cast<QComboBox *>(w);
                const int item = std::stoi(c.Value);
                ASSERT_GT(combo->count(), item) << "the list was not filled";
                combo->setCurrentIndex(item);
                if (c.Stored == AsOptionValue)
                    c.Expected = TZULUserGameSave::ChosenValue(f, c.Control);
                ASSERT_FALSE(c.Expected.empty());
                break;
            }
            case Tick: {
                auto *box = qobject_cast<QCheckBox *>(w);
                if (box->isChecked() != (c.Value == "1"))
                    box->click();
                ASSERT_EQ(box->isChecked(), c.Value == "1");
                break;
            }
            case Slide: qobject_cast<QSlider *>(w)->setValue(std::stoi(c.Value)); break;
            }
        }
        EXPECT_EQ(f.findChild<QLineEdit *>("TransparencyEdit")->text(), "30");
        EXPECT_EQ(f.findChild<QSlider *>("MouseSensitivity")->value(), 250);

        Program.Shown.clear();
        f.findChild<QPushButton *>("btnGameProfilesSave")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Profile.Puts().first, 1, 20000);
        EXPECT_TRUE(Program.Shown.empty()) << ::testing::PrintToString(Program.Shown);
        // Back to viewing: the saved profile is shown, the fields are off.
        EXPECT_FALSE(f.findChild<QWidget *>("BaseGamePath")->isEnabled());
        EXPECT_TRUE(f.findChild<QWidget *>("btnGameProfilesEdit")->isEnabled());
        EXPECT_EQ(f.findChild<QLineEdit *>("BaseGamePath")->text().toStdString(), "/home/zoe/dosgames");
    });
    EXPECT_EQ(rc, 0);
    TKEZData sent(Profile.Puts().second);
    EXPECT_EQ(sent.GetIntValue("ID"), 11);
    EXPECT_EQ(sent.GetStringValue("Name"), "Main");
    for (const TCase &c : cases)
        EXPECT_EQ(StoredText(sent, c), c.Expected) << c.Key;
    EXPECT_EQ(MissedControlNames(), std::vector<std::string>{});

    // The next start shows what the service kept.
    rc = Run([&](TMainForm &f) {
        OpenProfilesTab(f);
        for (const TCase &c : cases) {
            SCOPED_TRACE(c.Control);
            QWidget *w = f.findChild<QWidget *>(c.Control);
            ASSERT_TRUE(w);
            switch (c.Kind) {
            case Type: EXPECT_EQ(qobject_cast<QLineEdit *>(w)->text().toStdString(), c.Value); break;
            case Pick: EXPECT_EQ(qobject_cast<QComboBox *>(w)->currentIndex(), std::stoi(c.Value)); break;
            case Tick: EXPECT_EQ(qobject_cast<QCheckBox *>(w)->isChecked(), c.Value == "1"); break;
            case Slide: EXPECT_EQ(qobject_cast<QSlider *>(w)->value(), std::stoi(c.Value)); break;
            }
        }
        EXPECT_FALSE(f.findChild<QWidget *>("NumCycles")->isHidden()) << "the fixed cycles show their number";
        EXPECT_EQ(Profile.Puts().first, 1) << "opening saves nothing";
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(MissedControlNames(), std::vector<std::string>{});
}

} // namespace
