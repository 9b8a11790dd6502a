/*
 * Turns a device's owner, group and mode into advice that ends an error message, or into an empty
 * string when there is none to give. The device's group is looked up first among the groups this
 * process holds, then in the group database, and the difference between the two decides the
 * advice. Nothing is opened or changed.
 */
#include "device_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

std::string group_name(gid_t gid) {
    const group* g = getgrgid(gid);
    return g != nullptr ? g->gr_name : std::to_string(gid);
}

std::string user_name(uid_t uid) {
    const passwd* p = getpwuid(uid);
    return p != nullptr ? p->pw_name : std::to_string(uid);
}

bool in_this_session(gid_t gid) {
    // The list from getgroups() may leave out the effective group, so that is compared separately.
    if (getegid() == gid) return true;
    int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    count = getgroups(count, groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == gid) return true;
    return false;
}

// The group database, which a new login reads: a user added to a group
// has it only from then on.
bool member_at_next_login(gid_t gid) {
    const passwd* me = getpwuid(geteuid());
    if (me == nullptr) return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // With more than 64 groups this fails and sets count to the number needed, say 70, so the
    // second call has room.
    if (getgrouplist(me->pw_name, me->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(me->pw_name, me->pw_gid, groups.data(), &count) < 0) return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == gid) return true;
    return false;
}

}  // namespace

std::string device_access_hint(const char* name) {
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISCHR(st.st_mode)) return "";
    std::string owner = user_name(st.st_uid);
    if (st.st_gid == 0 || !(st.st_mode & S_IRGRP))
        return ": only its owner, " + owner +
               ", may read it (ls -l shows its mode); serial ports are usually given to the group dialout";
    std::string group = group_name(st.st_gid);
    // Must come before the database lookup, which also lists current members and would tell them
    // to log in again for nothing.
    if (in_this_session(st.st_gid)) return "";
    if (member_at_next_login(st.st_gid))
        return ": it belongs to the group " + group + ", which you joined after this session began: log in " +
               "again (or start a shell in the group with newgrp " + group + ")";
    return ": it belongs to the group " + group +
           ", and you are not a member: add yourself with sudo usermod " + "-aG " + group +
           " $USER, then log in again";
}
