// The account tab against the stand-in service: the change rule, the key
// filter of the name edits, the avatar checks, Update and the password.
#include "foundation/rsamd5.h"
#include "tests/core/lifecycle_fixture.h"
#include "tests/ui/qt_test_app.h"
#include "ui/accountpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>

using namespace zul;
using namespace zul::test;

// Runs the account page as a logged-in user would see it. SetUp puts the endpoints on svc before
// the client exists, logs in, loads the country and language lists and then fills the page, so
// each test starts from stored values with nothing edited. The tests reach widgets by name through
// C, replace the file dialog with PickAvatarFile and read message boxes from client->R as lines
// that begin with "box: ". What Update sends is checked in the last request the service received.
class AccountPageUI : public LifeCycleTest {
protected:
    void SetUp() override
    {
        LifeCycleTest::SetUp();
        AddAccountPageEndpoints(svc);
        MakeClient();
        // A fatal failure here ends SetUp and googletest skips the test body; TearDown still runs,
        // and resetting the empty page pointer does nothing.
        ASSERT_TRUE(client->Login("zoe", "pw", true));
        client->LoadCountries();
        client->LoadLanguages();
        page = std::make_unique<TAccountPage>(*client);
        page->LoadAccountPage();
    }
    void TearDown() override
    {
        // The page was built on *client, so it goes before the base fixture takes its own parts
        // down.
        page.reset();
        LifeCycleTest::TearDown();
    }
    template <class T> T *C(const char *name) { return page->Control<T>(name); }
    // A JPEG of w x h pixels, padded with zero bytes to size bytes when given.
    std::string Jpeg(const char *name, int w, int h, int64_t size = 0)
    {
        const std::string file = dir.File(name);
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        EXPECT_TRUE(img.save(QString::fromStdString(file), "JPG"));
        if (size > 0) {
            // The encoder decides the length of the JPEG, so it is measured first and the file
            // filled up to the wanted size. That size must not be below the encoded length,
            // because the difference is cast to an unsigned count.
            const auto have = static_cast<int64_t>(std::filesystem::file_size(file));
            EXPECT_LE(have, size);
            // The temporary stream closes at the end of this statement, so the padding is on disk
            // before the caller uses the file.
            std::ofstream(file, std::ios::app | std::ios::binary) << std::string(static_cast<size_t>(size - have), '\0');
        }
        return file;
    }
    // Sends one key press per character, so the edit's key handling sees them one by one; setText
    // would go round it. The key code is 0 and the character travels in the event's text.
    void Type(QLineEdit *edit, const QString &text)
    {
        for (QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &press);
        }
    }
    std::unique_ptr<TAccountPage> page;
};

TEST_F(AccountPageUI, NameEditsRefuseHandleCharactersAndOnlyValidChangesCount)
{
    QLineEdit *user = C<QLineEdit>("AccountUsernameEdit");
    QPushButton *update = C<QPushButton>("btnAccountUpdate");
    EXPECT_EQ(user->text(), "zoe");
    EXPECT_FALSE(update->isEnabled());
    EXPECT_EQ(C<QComboBox>("AccountCountries")->count(), 1);

    // Position 3 is the end of "zoe". Of the three characters typed, the space and the at sign are
    // dropped and x is appended, which gives "zoex".
    user->setCursorPosition(3);
    Type(user, " @x");
    EXPECT_EQ(user->text(), "zoex");
    EXPECT_TRUE(update->isEnabled());
    EXPECT_TRUE(C<QPushButton>("btnAccountCancel")->isEnabled());
    C<QPushButton>("btnAccountCancel")->click();
    EXPECT_EQ(user->text(), "zoe");
    EXPECT_FALSE(update->isEnabled());

    // setText does not pass through key presses, so this tests the rule on the value and not the
    // key filter.
    C<QLineEdit>("GlobalHandleEdit")->setText("9lives");
    EXPECT_FALSE(update->isEnabled()) << "a display name starting with a digit is no change";
}

TEST_F(AccountPageUI, AvatarChecksAndAnAvatarOnlyUpdate)
{
    // Each case breaks one limit by the smallest step: 102401 is one byte over 102400, and 151 is
    // one pixel over 150 in width or in height. A Size of 0 means no padding.
    struct TCase {
        const char *Name;
        int W, H;
        int64_t Size;
        const char *Box;
    } refused[] = {
        {"big.jpg", 150, 150, 102401, "box: Avatar image file exceeds the 100k filesize limit by 1 bytes."},
        {"wide.jpg", 151, 20, 0, "box: Avatar image file must be no larger than 150x150 pixels."},
        {"tall.jpg", 20, 151, 0, "box: Avatar image file must be no larger than 150x150 pixels."},
    };
    for (const TCase &c : refused) {
        // Two cases expect the same text, so a line left from the case before would hide a missing
        // message.
        client->R.Lines.clear();
        const std::string file = Jpeg(c.Name, c.W, c.H, c.Size);
        // The file name is captured by value because the page keeps the picker after this pass of
        // the loop has ended.
        page->PickAvatarFile = [file] { return file; };
        page->SelectAvatarImageBtnClick();
        EXPECT_TRUE(client->R.Has(c.Box)) << c.Name;
        EXPECT_TRUE(page->AvatarFilename().empty());
        EXPECT_FALSE(page->HasAvatarPicture());
    }
    client->R.Lines.clear();
    const std::string junk = dir.File("junk.jpg");
    std::ofstream(junk) << "not a picture";
    page->PickAvatarFile = [junk] { return junk; };
    page->SelectAvatarImageBtnClick();
    EXPECT_TRUE(client->R.Has(
        "box: Avatar image appears to be corrupt.\nPlease correct the image or select a different image."));

    // Exactly at both limits, 150x150 pixels and 102400 bytes, the picture is accepted, so the
    // limits are inclusive.
    const std::string good = Jpeg("good.jpg", 150, 150, 102400);
    page->PickAvatarFile = [good] { return good; };
    page->SelectAvatarImageBtnClick();
    EXPECT_TRUE(page->HasAvatarPicture());
    EXPECT_EQ(page->AvatarFileHash(), MD5FileHex(good));
    EXPECT_TRUE(C<QPushButton>("btnAccountUpdate")->isEnabled());

    C<QPushButton>("btnAccountCancel")->click();
    EXPECT_FALSE(page->HasAvatarPicture()) << "the account has no avatar";
    EXPECT_TRUE(page->AvatarFileHash().empty());

    // The picker still returns the good file, so the avatar that Cancel dropped is chosen again
    // and becomes the one edit to send.
    page->SelectAvatarImageBtnClick();
    client->R.Lines.clear();
    std::vector<std::string> avatars;
    page->OnSetAvatar = [&](const std::string &f) { avatars.push_back(f); };
    ASSERT_TRUE(page->btnAccountUpdateClick());
    EXPECT_TRUE(client->R.Has("box: Your account has been updated!"));
    TKEZData body(svc.LastRequest().Body);
    EXPECT_TRUE(body.GetBoolValue("UpdateAvatar"));
    EXPECT_FALSE(body.GetStringValue("AvatarFile").empty());
    EXPECT_FALSE(C<QPushButton>("btnAccountUpdate")->isEnabled());
    ASSERT_EQ(avatars.size(), 1u);
}

TEST_F(AccountPageUI, ThePasswordButtonAndAChange)
{
    QPushButton *change = C<QPushButton>("btnChangePassword");
    C<QLineEdit>("OldPassword")->setText("pw");
    C<QLineEdit>("NewPassword")->setText("pw");
    C<QLineEdit>("NewPasswordConfirm")->setText("pw");
    EXPECT_FALSE(change->isEnabled()) << "the new password equals the old one";
    // The new password now differs from the old one but not yet from its confirmation "pw" in a
    // matching way: both conditions must hold before the button is enabled.
    C<QLineEdit>("NewPassword")->setText("s3cret");
    EXPECT_FALSE(change->isEnabled());
    C<QLineEdit>("NewPasswordConfirm")->setText("s3cret");
    EXPECT_TRUE(change->isEnabled());
    change->click();
    EXPECT_TRUE(client->R.Has("box: Password changed successfully!"));
    EXPECT_TRUE(C<QLineEdit>("OldPassword")->text().isEmpty());
    EXPECT_TRUE(C<QLineEdit>("NewPassword")->text().isEmpty());
}
