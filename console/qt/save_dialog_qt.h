#pragma once

// The console view's save dialog and clock on Qt (ViewHost::AskSavePath, ViewHost::LocalTime).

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

}  // namespace kc
