// A strict reader of one JSON object (RFC 8259 syntax, no duplicate keys),
// small enough to run over every byte value of every kind.
#pragma once

#include <map>
#include <string>

struct JsonCheck {
    bool ok;
    std::string error;  // what is wrong, and where
    // The outermost object's members, each value as its JSON text.
    std::map<std::string, std::string> members;
};

JsonCheck check_json_object(const std::string& text);
