// Whose files the program makes. Started through pkexec or sudo, the program
// runs as root on behalf of a person; what it creates in that person's
// folders (recovered files, the language file) must belong to them, or they
// could not move or delete their own photos afterwards.
#pragma once

#include <sys/types.h>

#include <string>

struct invoking_user {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;  // from the account database; empty when it has no entry
};

// The person this root process runs for: PKEXEC_UID (pkexec), else SUDO_UID
// and SUDO_GID (sudo). False when the process is not root, when neither is
// set to a plain number, or when they name root itself.
bool find_invoking_user(invoking_user* user);

// Gives `path` to the invoking user, never following a link (a link in its
// place changes hands itself, not what it points to). True when it now
// belongs to them or when there is nobody to give it to.
bool give_to_invoking_user(const std::string& path);
// The same for a file this process has open.
bool give_to_invoking_user(int descriptor);
