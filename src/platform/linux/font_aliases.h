#pragma once

// The interface's font stacks begin with the faces of other desktops (Songti SC, PingFang SC, …)
// and reach the faces a Linux desktop has only after them. WebKitGTK looks every family of a
// stack up in fontconfig until one answers, for every size and weight a page first uses; on a
// page's first layout the lookups in vain cost more than the layout itself. A small fontconfig
// file of the program's own, read after the desktop's configuration, leads each of those faces
// on to the next one of the stack, so that the first lookup already lands on the face the stack
// would have reached: the same faces, found at once.

#include <filesystem>
#include <string>
#include <string_view>

#include <glib.h>

namespace vesperly {

// The configuration text: the desktop's own configuration (`base`, named as FONTCONFIG_FILE
// names it: an absolute path, ~/..., or a name in fontconfig's configuration folder), then the
// aliases.
std::string font_alias_config(std::string_view base);

// Writes the configuration into `folder` (only when it changed) and points fontconfig at it for
// this process and the web processes it starts. Call it before any thread runs and before the
// toolkit starts. Failing, the desktop's configuration stays as it is and the text says why.
bool install_font_aliases(const std::filesystem::path& folder, std::string* error);

// The environment as the program found it, for the programs it opens (the default browser):
// the font file is the interface's own. Free with g_strfreev.
GStrv environment_for_programs_opened();

}  // namespace vesperly
