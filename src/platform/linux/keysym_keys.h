// The form's virtual keys for the keysyms of both Linux back ends: X11's
// keysyms and xkbcommon's are the same numbers (the X keysym list), so one
// table serves XLookupKeysym's answer and xkb_state_key_get_syms' alike.
#pragma once

#include <cstdint>

#include "ui/platform.h"

namespace ruler {

// The keysyms the table knows, by their values in the X keysym list.
namespace keysym {
// Keysyms for Latin-1 characters equal the character's code, so these up to braceright are plain
// ASCII values.
constexpr std::uint32_t space = 0x0020;
constexpr std::uint32_t plus = 0x002b;
constexpr std::uint32_t minus = 0x002d;
constexpr std::uint32_t digit0 = 0x0030;
constexpr std::uint32_t digit9 = 0x0039;
constexpr std::uint32_t equal = 0x003d;
constexpr std::uint32_t A = 0x0041;
constexpr std::uint32_t Z = 0x005a;
constexpr std::uint32_t bracketleft = 0x005b;
constexpr std::uint32_t bracketright = 0x005d;
constexpr std::uint32_t underscore = 0x005f;
constexpr std::uint32_t a = 0x0061;
constexpr std::uint32_t z = 0x007a;
constexpr std::uint32_t braceleft = 0x007b;
constexpr std::uint32_t braceright = 0x007d;
constexpr std::uint32_t BackSpace = 0xff08;
constexpr std::uint32_t Tab = 0xff09;
constexpr std::uint32_t Return = 0xff0d;
constexpr std::uint32_t Escape = 0xff1b;
constexpr std::uint32_t Home = 0xff50;
constexpr std::uint32_t Left = 0xff51;
constexpr std::uint32_t Up = 0xff52;
constexpr std::uint32_t Right = 0xff53;
constexpr std::uint32_t Down = 0xff54;
constexpr std::uint32_t Prior = 0xff55;
constexpr std::uint32_t Next = 0xff56;
constexpr std::uint32_t End = 0xff57;
constexpr std::uint32_t Insert = 0xff63;
constexpr std::uint32_t KP_Enter = 0xff8d;
// The keypad sends these arrows while Num Lock is off; they are separate keysyms from the main
// arrows and need cases of their own.
constexpr std::uint32_t KP_Left = 0xff96;
constexpr std::uint32_t KP_Up = 0xff97;
constexpr std::uint32_t KP_Right = 0xff98;
constexpr std::uint32_t KP_Down = 0xff99;
constexpr std::uint32_t KP_Add = 0xffab;
constexpr std::uint32_t KP_Subtract = 0xffad;
// F1 to F24 are consecutive (0xffbe + 23 = 0xffd5), which the range test in VirtualKeyOfKeysym
// relies on.
constexpr std::uint32_t F1 = 0xffbe;
constexpr std::uint32_t F24 = 0xffd5;
constexpr std::uint32_t Shift_L = 0xffe1;
constexpr std::uint32_t Shift_R = 0xffe2;
constexpr std::uint32_t Control_L = 0xffe3;
constexpr std::uint32_t Control_R = 0xffe4;
constexpr std::uint32_t Meta_L = 0xffe7;
constexpr std::uint32_t Meta_R = 0xffe8;
constexpr std::uint32_t Alt_L = 0xffe9;
constexpr std::uint32_t Alt_R = 0xffea;
constexpr std::uint32_t Delete = 0xffff;
}  // namespace keysym

// The form's virtual key (Windows numbering) for a keysym, 0 for a key it
// has no code for.
inline std::uint16_t VirtualKeyOfKeysym(std::uint32_t ks) {
  namespace k = keysym;
  // Single keys are matched here, and what is left goes on to the range tests below. No case lies
  // inside one of those ranges; one added there would take precedence over its range.
  switch (ks) {
    case k::Left: case k::KP_Left: return vk::Left;
    case k::Right: case k::KP_Right: return vk::Right;
    case k::Up: case k::KP_Up: return vk::Up;
    case k::Down: case k::KP_Down: return vk::Down;
    case k::Escape: return vk::Escape;
    case k::space: return vk::Space;
    case k::Return: case k::KP_Enter: return vk::Return;
    case k::Shift_L: case k::Shift_R: return vk::Shift;
    case k::Control_L: case k::Control_R: return vk::Control;
    // X layouts often put Meta on the Alt key's shifted level, so both count as the same key.
    case k::Alt_L: case k::Alt_R: case k::Meta_L: case k::Meta_R: return vk::Menu;
    // Plain numbers from here to Delete are Windows virtual key codes, the same ones
    // GlobalShortcutsPortal::PortalTrigger tests in hex: 33 is its 0x21, Prior.
    case k::BackSpace: return 8;
    case k::Tab: return 9;
    case k::Prior: return 33;
    case k::Next: return 34;
    case k::End: return 35;
    case k::Home: return 36;
    case k::Insert: return 45;
    case k::Delete: return 46;
    // Both characters of one key on a US layout, so the result is the same with or without Shift;
    // the bracket and brace pairs below work alike.
    case k::equal: case k::plus: return vk::OemPlus;
    case k::minus: case k::underscore: return vk::OemMinus;
    // Kept apart from the main plus, so the form can tell the two keys apart.
    case k::KP_Add: return vk::Add;
    case k::KP_Subtract: return vk::Subtract;
    case k::bracketleft: case k::braceleft: return vk::OemOpen;
    case k::bracketright: case k::braceright: return vk::OemClose;
    default: break;
  }
  // Either case of a letter gives the capital's code: c is 0x63, 2 past a, so it returns 'A' + 2 =
  // 'C', just as the keysym for C does.
  if (ks >= k::a && ks <= k::z) return static_cast<std::uint16_t>('A' + (ks - k::a));
  if (ks >= k::A && ks <= k::Z) return static_cast<std::uint16_t>('A' + (ks - k::A));
  if (ks >= k::digit0 && ks <= k::digit9) return static_cast<std::uint16_t>('0' + (ks - k::digit0));
  // F5 is 0xffc2, 4 past F1, so it returns vk::F1 + 4.
  if (ks >= k::F1 && ks <= k::F24) return static_cast<std::uint16_t>(vk::F1 + (ks - k::F1));
  // Keys outside the table end here, the keypad's digits and accented letters among them.
  return 0;
}

}  // namespace ruler
