// The test chat server's password check, preloaded into ngircd in place of
// the system's PAM library. The server calls pam_start with the user's name
// and pam_authenticate; the password is asked through the server's own
// conversation and checked against the accounts file named by
// ZUL_CHAT_ACCOUNTS (see WriteChatAccounts). Nothing is read from /etc/pam.d
// and nothing is written anywhere, so any number of servers can check
// passwords side by side.
#include "tests/support/chat_accounts.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <string>

struct pam_handle {
    std::string User;
    pam_conv Conv{};
};

namespace {

// Asks the one password through the conversation; false when the server
// gives none.
bool AskPassword(const pam_handle &h, std::string &password)
{
    if (!h.Conv.conv)
        return false;
    pam_message prompt{PAM_PROMPT_ECHO_OFF, "Password: "};
    const pam_message *prompts[] = {&prompt};
    pam_response *answers = nullptr;
    if (h.Conv.conv(1, prompts, &answers, h.Conv.appdata_ptr) != PAM_SUCCESS || !answers)
        return false;
    const bool have = answers[0].resp != nullptr;
    if (have) {
        password = answers[0].resp;
        std::memset(answers[0].resp, 0, password.size());
        std::free(answers[0].resp);
    }
    std::free(answers);
    return have;
}

} // namespace

extern "C" {

int pam_start(const char *, const char *user, const pam_conv *conv, pam_handle_t **pamh)
{
    *pamh = new pam_handle{user ? user : "", *conv};
    return PAM_SUCCESS;
}

int pam_end(pam_handle_t *pamh, int)
{
    delete pamh;
    return PAM_SUCCESS;
}

int pam_set_item(pam_handle_t *pamh, int type, const void *item)
{
    if (type == PAM_USER)
        pamh->User = item ? static_cast<const char *>(item) : "";
    else if (type == PAM_CONV && item)
        pamh->Conv = *static_cast<const pam_conv *>(item);
    return PAM_SUCCESS;
}

int pam_fail_delay(pam_handle_t *, unsigned int)
{
    return PAM_SUCCESS;
}

int pam_authenticate(pam_handle_t *pamh, int)
{
    const char *accounts = std::getenv("ZUL_CHAT_ACCOUNTS");
    if (!accounts || !*accounts)
        return PAM_SYSTEM_ERR;
    if (pamh->User.empty())
        return PAM_USER_UNKNOWN;
    std::string password;
    if (!AskPassword(*pamh, password))
        return PAM_CONV_ERR;
    return zul::test::CheckChatAccount(accounts, pamh->User, password) ? PAM_SUCCESS : PAM_AUTH_ERR;
}

const char *pam_strerror(pam_handle_t *, int error)
{
    switch (error) {
    case PAM_SUCCESS: return "Success";
    case PAM_AUTH_ERR: return "Authentication failure";
    case PAM_USER_UNKNOWN: return "User not known to the underlying authentication module";
    case PAM_CONV_ERR: return "Conversation error";
    case PAM_SYSTEM_ERR: return "System error";
    default: return "Unknown PAM error";
    }
}

} // extern "C"
