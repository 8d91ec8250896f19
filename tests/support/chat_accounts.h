// The chat server's accounts for a run: who may log in to the chat and with
// which password. One line per account, "user:salt:key", the key being
// PBKDF2-HMAC-SHA256 of the password with the salt (both hexadecimal), so the
// file holds no password. The service writes it; the chat server's password
// check (tests/support/chatpam, loaded into ngircd) reads it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zul::test {

// Writes the accounts (user name, password) to path, replacing the file
// whole. False when it cannot be written or a user name holds ':' or a line
// end.
bool WriteChatAccounts(const std::string &path, const std::vector<std::pair<std::string, std::string>> &accounts);

// Whether the file names the user with that password.
bool CheckChatAccount(const std::string &path, const std::string &user, const std::string &password);

} // namespace zul::test
