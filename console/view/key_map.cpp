#include "console/view/key_map.h"

#include <algorithm>
#include <iterator>

namespace kc {
namespace {

using C = Command;
using K = Key;

constexpr std::uint8_t kNone = 0;

// As the platforms' edit controls have them, where the two agree; this is the place to add a key.
constexpr KeyBinding kBindings[] = {
    {K::Left, kNone, C::Left},
    {K::Left, kShift, C::Left, true},
    {K::Left, kCtrl, C::WordLeft},
    {K::Left, kCtrl | kShift, C::WordLeft, true},
    {K::Right, kNone, C::Right},
    {K::Right, kShift, C::Right, true},
    {K::Right, kCtrl, C::WordRight},
    {K::Right, kCtrl | kShift, C::WordRight, true},
    {K::Up, kNone, C::Up},
    {K::Up, kShift, C::Up, true},
    {K::Down, kNone, C::Down},
    {K::Down, kShift, C::Down, true},
    {K::Home, kNone, C::Home},
    {K::Home, kShift, C::Home, true},
    {K::Home, kCtrl, C::DocStart},
    {K::Home, kCtrl | kShift, C::DocStart, true},
    {K::End, kNone, C::End},
    {K::End, kShift, C::End, true},
    {K::End, kCtrl, C::DocEnd},
    {K::End, kCtrl | kShift, C::DocEnd, true},
    {K::PageUp, kNone, C::PageUp},
    {K::PageUp, kShift, C::PageUp, true},
    {K::PageDown, kNone, C::PageDown},
    {K::PageDown, kShift, C::PageDown, true},

    {K::Backspace, kNone, C::Backspace},
    {K::Backspace, kShift, C::Backspace},
    {K::Backspace, kCtrl, C::DeleteWordLeft},
    {K::Delete, kNone, C::Delete},
    {K::Delete, kCtrl, C::DeleteWordRight},
    {K::Delete, kShift, C::Cut},
    {K::Enter, kNone, C::NewLine},
    {K::Enter, kShift, C::NewLine},
    {K::Enter, kCtrl, C::NewLine},

    {K::A, kCtrl, C::SelectAll},
    {K::C, kCtrl, C::Copy},
    {K::Insert, kCtrl, C::Copy},
    {K::X, kCtrl, C::Cut},
    {K::V, kCtrl, C::Paste},
    {K::Insert, kShift, C::Paste},

    {K::Z, kCtrl, C::Undo},
    {K::Backspace, kAlt, C::Undo},
    {K::Y, kCtrl, C::Redo},
    {K::Z, kCtrl | kShift, C::Redo},

    {K::Menu, kNone, C::ContextMenu},
    {K::F10, kShift, C::ContextMenu},

    // Beyond the platforms' edit controls; '+' is a shifted key on many layouts.
    {K::Plus, kCtrl, C::ZoomIn},
    {K::Plus, kCtrl | kShift, C::ZoomIn},
    {K::Minus, kCtrl, C::ZoomOut},
    {K::Zero, kCtrl, C::ZoomReset},
    {K::D, kCtrl, C::ToggleChanges},
    {K::Down, kAlt, C::NextChange},
    {K::Up, kAlt, C::PreviousChange},

    {K::ScrollLock, kNone, C::ToggleKeepPlace},
    {K::S, kCtrl, C::SaveAs},
    {K::H, kCtrl, C::ShowHistory},

    {K::F, kCtrl, C::Find},
    {K::F3, kNone, C::FindNext},
    {K::F3, kShift, C::FindPrevious},
    {K::Escape, kNone, C::CloseFind},

    {K::Left, kAlt, C::HistoryBack},
    {K::Right, kAlt, C::HistoryForward},
    {K::Home, kAlt, C::HistoryOldest},
    {K::End, kAlt, C::HistoryLive},
    {K::E, kCtrl, C::ToggleErrorOutput},
    {K::Break, kCtrl, C::StopRun},
};

constexpr KeyBinding kFindBarBindings[] = {
    {K::Enter, kNone, C::FindNext},     {K::Enter, kShift, C::FindPrevious},
    {K::F3, kNone, C::FindNext},        {K::F3, kShift, C::FindPrevious},
    {K::Escape, kNone, C::CloseFind},   {K::F, kCtrl, C::Find},
    {K::Break, kCtrl, C::StopRun},      {K::W, kAlt, C::ToggleWholeWord},
    {K::Enter, kAlt, C::FindInHistory},
};

}  // namespace

std::optional<KeyBinding> FindKeyBinding(Key key, std::uint8_t modifiers) {
  const KeyBinding* found =
      std::find_if(std::begin(kBindings), std::end(kBindings), [&](const KeyBinding& binding) {
        return binding.key == key && binding.modifiers == modifiers;
      });
  if (found == std::end(kBindings)) return std::nullopt;
  return *found;
}

std::optional<Command> FindBarCommand(Key key, std::uint8_t modifiers) {
  const KeyBinding* found = std::find_if(
      std::begin(kFindBarBindings), std::end(kFindBarBindings), [&](const KeyBinding& binding) {
        return binding.key == key && binding.modifiers == modifiers;
      });
  if (found == std::end(kFindBarBindings)) return std::nullopt;
  return found->command;
}

}  // namespace kc
