// The chat server's password check, run by PAM (pam_exec with
// expose_authtok): the password arrives on standard input, the user name in
// PAM_USER. Exits 0 when the accounts file named by the only argument holds
// that user with that password, 1 otherwise.
#include "tests/support/chat_accounts.h"

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char **argv)
{
    const char *user = std::getenv("PAM_USER");
    if (argc != 2 || !user || !*user)
        return 1;
    std::string password((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // pam_exec ends the password with a NUL byte.
    while (!password.empty() && (password.back() == '\0' || password.back() == '\n'))
        password.pop_back();
    return zul::test::CheckChatAccount(argv[1], user, password) ? 0 : 1;
}
