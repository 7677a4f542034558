// SPDX-License-Identifier: MIT
// Names between the suite's UTF-8 and the UTF-16 of the Windows calls: for
// the Windows platform files only.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// A Windows name may hold a surrogate without its pair; such a unit goes
// to its three-byte form and back (as WTF-8 does), so that every name the
// file system holds makes the round trip. Bytes that are no UTF-8 at all
// become U+FFFD.
std::wstring to_wide(std::string_view s);
std::string to_utf8(std::wstring_view w);

// The name as the system calls take it: its full path in the \\?\ form,
// which reaches paths of 260 characters and more. It is made from the
// current directory for a relative name, with / turned into \ and . and ..
// resolved as Windows resolves them; a device (\\.\NUL) and a name already
// in that form stay as they are. Messages keep the name as typed.
std::wstring system_path(const std::string& name);

}  // namespace qv
