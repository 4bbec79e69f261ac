/*
 * Asks for a file to save to with the system's dialog, and gives local times as std::tm.
 * ShowSaveDialog returns the chosen path, nothing when cancelled, and throws when the dialog
 * fails. LocalTimeNow and LocalTimeAt each obtain a SYSTEMTIME and share TmOf to convert it.
 */
#include "console/win32/save_dialog_win32.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "base/text_decode.h"
#include "console/view/view_save.h"

// After windows.h.
#include <commdlg.h>
#include <shlobj.h>

namespace kc {
namespace {

// As long as a path may be.
constexpr std::size_t kMostPathUnits = 32768;
constexpr DWORD kHtmlType = 2;  // the filter's second type, one-based

std::wstring DocumentsFolder() {
  wchar_t path[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
    return {};  // the dialog's own choice
  }
  return path;
}

}  // namespace

std::optional<std::filesystem::path> ShowSaveDialog(HWND owner, const std::filesystem::path& folder,
                                                    const std::string& name) {
  // If the Documents folder cannot be found either, `start` is empty and the dialog gets a null
  // folder, which leaves the choice to it.
  const std::wstring start = folder.empty() ? DocumentsFolder() : folder.wstring();
  const std::u16string proposed = Utf8ToUtf16Lossy(name);
  std::vector<wchar_t> file(kMostPathUnits, L'\0');
  // The buffer carries the proposed name in and the chosen path out. At most size - 1 units are
  // copied, so it stays null-terminated.
  std::copy_n(proposed.begin(), std::min(proposed.size(), file.size() - 1), file.begin());

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr;
  // Pairs of a label and its patterns, each ended by a null; the literal's own null after the last
  // one ends the list.
  dialog.lpstrFilter =
      L"Text files (*.txt)\0*.txt\0HTML with colours (*.html)\0*.html;*.htm\0"
      L"All files (*.*)\0*.*\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
  dialog.lpstrDefExt = L"txt";
  // The process's current folder stays where it was: the commands run from it.
  dialog.Flags =
      OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_HIDEREADONLY;
  if (GetSaveFileNameW(&dialog)) {
    const std::filesystem::path chosen(file.data());
    // The dialog writes the type selected at the end back to nFilterIndex.
    return dialog.nFilterIndex == kHtmlType ? AsHtmlPath(chosen) : chosen;
  }
  // GetSaveFileNameW returns FALSE for a cancel as well as for a failure; only a failure leaves a
  // code other than 0.
  if (const DWORD error = CommDlgExtendedError(); error != 0) {
    char message[80];
    std::snprintf(message, sizeof message, "The save dialog could not be shown (error 0x%04lX).",
                  static_cast<unsigned long>(error));
    throw std::runtime_error(message);
  }
  return std::nullopt;  // cancelled
}

namespace {

// tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. tm_isdst at -1
// says that daylight saving is not known, and tm_yday stays 0.
std::tm TmOf(const SYSTEMTIME& time) {
  std::tm local{};
  local.tm_year = time.wYear - 1900;
  local.tm_mon = time.wMonth - 1;
  local.tm_mday = time.wDay;
  local.tm_hour = time.wHour;
  local.tm_min = time.wMinute;
  local.tm_sec = time.wSecond;
  local.tm_wday = time.wDayOfWeek;
  local.tm_isdst = -1;
  return local;
}

}  // namespace

std::tm LocalTimeNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return TmOf(now);
}

std::tm LocalTimeAt(std::chrono::system_clock::time_point when) {
  // FILETIME counts 100 ns from 1601; the system clock, from 1970.
  constexpr long long kFrom1601 = 116444736000000000LL;
  // The epoch itself gives kFrom1601, and one second later adds 10,000,000 ticks.
  const long long ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count() / 100 +
      kFrom1601;
  // The 64-bit count is split into its low and high 32 bits.
  const FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  FILETIME local{};
  SYSTEMTIME parts{};
  // A failed conversion gives a tm of zeros, whose tm_mday of 0 is no real day.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &parts)) return {};
  return TmOf(parts);
}

}  // namespace kc
