#pragma once

// The console view's save dialog and clock on Qt (ViewHost::AskSavePath, ViewHost::LocalTime).

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

class QWidget;

namespace kc {

// A modal QFileDialog over `parent`, in `folder` (empty: the user's documents folder, else the
// home folder), proposing `name` (UTF-8), for text files or all files. Its loop may see `parent`
// go: then it is gone too, and nothing is returned.
std::optional<std::filesystem::path> ShowSaveDialog(QWidget& parent,
                                                    const std::filesystem::path& folder,
                                                    const std::string& name);

std::tm LocalTimeNow();
// The local time of a moment, for the history's times.
std::tm LocalTimeAt(std::chrono::system_clock::time_point when);

}  // namespace kc
