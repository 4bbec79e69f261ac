#pragma once

// The console view's save dialog and clock on Win32 (ViewHost::AskSavePath,
// ViewHost::LocalTime).

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include <windows.h>

namespace kc {

// The system's save dialog (comdlg32), modal to `owner`'s top-level window, in `folder` (empty:
// the user's documents folder), proposing `name` (UTF-8), for text files or all files; it asks
// before a file is replaced and takes only a folder that exists. Throws when it cannot be shown.
std::optional<std::filesystem::path> ShowSaveDialog(HWND owner, const std::filesystem::path& folder,
                                                    const std::string& name);

std::tm LocalTimeNow();
// The local time of a moment, for the history's times.
std::tm LocalTimeAt(std::chrono::system_clock::time_point when);

}  // namespace kc
